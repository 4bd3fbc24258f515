// The caller's line on Windows over a connected loopback socket, as a host
// hands one over in DOOR32.SYS: telnet by what the connection is, the
// caller's bytes in, the door's out, and the caller's hang-up.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <string>

#include <gtest/gtest.h>

#include "os/windows_platform.h"

namespace lintel {
namespace {

// Two ends of one TCP connection on the loopback address.
class SocketPair : public ::testing::Test {
 protected:
  void SetUp() override {
    WSADATA data;
    ASSERT_EQ(::WSAStartup(MAKEWORD(2, 2), &data), 0);
    SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_NE(listener, INVALID_SOCKET);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    int len = sizeof at;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &len), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    caller = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_EQ(::connect(caller, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    door = ::accept(listener, nullptr, nullptr);
    ::closesocket(listener);
    ASSERT_NE(door, INVALID_SOCKET);
  }
  void TearDown() override {
    if (caller != INVALID_SOCKET) ::closesocket(caller);
    ::closesocket(door);
    ::WSACleanup();
  }
  void CallerSends(std::string_view bytes) {
    ASSERT_EQ(::send(caller, bytes.data(), int(bytes.size()), 0), int(bytes.size()));
  }
  std::string CallerReceives(size_t count) {
    std::string got;
    char buf[256];
    while (got.size() < count) {
      const int n = ::recv(caller, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, size_t(n));
    }
    return got;
  }
  std::string ReadAll(Platform& p) {
    std::string got;
    for (int tries = 0; tries < 20 && got.size() < 64; ++tries) {
      p.Wait(1);
      while (int c = p.ComReadChar()) got += char(c);
      if (!got.empty()) break;
    }
    return got;
  }

  SOCKET caller = INVALID_SOCKET, door = INVALID_SOCKET;
};

TEST_F(SocketPair, AHandedSocketIsTheCallersLineWithTelnetRules) {
  WindowsPlatform p({.handleEvents = false});
  int16_t word = p.ComOpenHandle(static_cast<int32_t>(door));
  EXPECT_EQ(word, kFossilPresent);
  // A negotiation is taken out, CR NUL is one CR.
  CallerSends("\xff\xfb\x01" "hi\r\0");
  EXPECT_EQ(ReadAll(p), "hi\r");
  // Byte 255 goes out doubled.
  p.ComSendString("a\xff" "b");
  p.ComFlush();
  EXPECT_EQ(CallerReceives(4), "a\xff\xff" "b");
  EXPECT_FALSE(p.ComCarrierLost());
  EXPECT_FALSE(p.CarrierEventRaised());
}

TEST_F(SocketPair, RawWhenTheSysopSaysSo) {
  WindowsPlatform p({.handleEvents = false});
  p.ComUseSocketRules(SocketRules::kRaw);
  EXPECT_EQ(p.ComOpenHandle(static_cast<int32_t>(door)), kFossilPresent);
  CallerSends("\xff\xfb\x01");
  EXPECT_EQ(ReadAll(p), "\xff\xfb\x01");
}

TEST_F(SocketPair, TheCallersHangUpIsCarrierLossAfterWhatCameBefore) {
  WindowsPlatform p({.handleEvents = false});
  EXPECT_EQ(p.ComOpenHandle(static_cast<int32_t>(door)), kFossilPresent);
  CallerSends("bye");
  ::closesocket(caller);
  caller = INVALID_SOCKET;
  EXPECT_EQ(ReadAll(p), "bye");
  p.Wait(1);
  EXPECT_TRUE(p.ComCarrierLost());
  // A send to the gone caller raises the event.
  p.ComSendString(std::string(1 << 16, 'x'));
  p.ComFlush();
  p.ComSendString("more");
  p.ComFlush();
  EXPECT_TRUE(p.CarrierEventRaised());
}

TEST_F(SocketPair, AWaitEndsWhenTheCallerTypes) {
  WindowsPlatform p({.handleEvents = false});
  EXPECT_EQ(p.ComOpenHandle(static_cast<int32_t>(door)), kFossilPresent);
  CallerSends("x");
  const int64_t before = p.ElapsedMs();
  p.Wait(30);
  EXPECT_LT(p.ElapsedMs() - before, 5000);
  EXPECT_EQ(p.ComReadChar(), 'x');
}

TEST_F(SocketPair, TheLineSurvivesAPortResetWithWhatItHeld) {
  WindowsPlatform p({.handleEvents = false});
  int16_t word = p.ComOpenHandle(static_cast<int32_t>(door));
  CallerSends("ab");
  p.Wait(1);
  EXPECT_EQ(p.ComReadChar(), 'a');
  p.ComClose();
  word = p.ComOpenHandle(static_cast<int32_t>(door));
  EXPECT_EQ(word, kFossilPresent);
  EXPECT_EQ(p.ComReadChar(), 'b');
}

TEST(HandedOver, OnlyASocketOrASerialDeviceIsAConnection) {
  WSADATA data;
  ASSERT_EQ(::WSAStartup(MAKEWORD(2, 2), &data), 0);
  EXPECT_FALSE(CallerLine::IsHandedOver(0));
  EXPECT_FALSE(CallerLine::IsHandedOver(-1));
  SOCKET unconnected = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  EXPECT_FALSE(CallerLine::IsHandedOver(static_cast<intptr_t>(unconnected)));
  ::closesocket(unconnected);
  HANDLE file = ::CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_FALSE(CallerLine::IsHandedOver(reinterpret_cast<intptr_t>(file)));
  ::CloseHandle(file);
  ::WSACleanup();
}

TEST(PipeLine, StandardInputsEndIsTheCallersHangUp) {
  HANDLE readEnd, writeEnd, outRead, outWrite;
  ASSERT_TRUE(::CreatePipe(&readEnd, &writeEnd, nullptr, 0));
  ASSERT_TRUE(::CreatePipe(&outRead, &outWrite, nullptr, 0));
  {
    WindowsPlatform p({.lineIn = readEnd, .lineOut = outWrite, .handleEvents = false});
    const int16_t word = p.ComOpen({.fossil = true});  // FOSSIL mode: standard I/O
    EXPECT_EQ(word, kFossilPresent);
    DWORD n = 0;
    ASSERT_TRUE(::WriteFile(writeEnd, "ok", 2, &n, nullptr));
    std::string got;
    for (int i = 0; i < 50 && got.size() < 2; ++i) {
      p.Wait(1);
      while (int c = p.ComReadChar()) got += char(c);
    }
    EXPECT_EQ(got, "ok");
    p.ComSendString("out");
    p.ComFlush();
    char buf[3];
    ASSERT_TRUE(::ReadFile(outRead, buf, 3, &n, nullptr));
    EXPECT_EQ(std::string(buf, n), "out");
    ::CloseHandle(writeEnd);
    p.Wait(1);
    EXPECT_TRUE(p.ComCarrierLost());
  }
  ::CloseHandle(readEnd);
  ::CloseHandle(outRead);
  ::CloseHandle(outWrite);
}

}  // namespace
}  // namespace lintel
