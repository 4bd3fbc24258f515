@echo off
rem Starts the door for node <n> from a Windows BBS that runs doors through a
rem batch file: ovend.bat <n> [more words of the command tail]
rem The door runs in the folder of this file (its lists, OVEND.LOG and
rem OVEND.SUB are there) with the configuration NODE<n>.CFG. A grant.exe
rem beside it carries every grant into the BBS's user base, unless
rem OVEND_GRANT_COMMAND already names a program.
setlocal
cd /d "%~dp0"
set node=%1
if "%node%"=="" set node=1
if not defined OVEND_GRANT_COMMAND if exist grant.exe set OVEND_GRANT_COMMAND=%~dp0grant.exe
ovend.exe NODE%node%.CFG %2 %3 %4 %5 %6 %7 %8 %9
