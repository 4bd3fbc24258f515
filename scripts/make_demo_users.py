#!/usr/bin/env python3
"""Writes demo/TRIBBS/USERS.DAT, the sample BBS's user file.

The file is a row of 1024-byte records, record 1 first. The door touches
only the 8-byte expiry date (mm/dd/yy) at offset 382 of the caller's
record; the rest of each record stands in for the BBS's own fields: the
name at offset 0 (blank-padded to 36), the rest zero bytes.
"""
import os
import sys

RECORD_SIZE = 1024
NAME_FIELD = 36
EXPIRY_OFFSET = 382

# (name, expiry date as the BBS keeps it)
USERS = [
    ("Ray Morland", "12/31/27"),   # record 1: the sysop
    ("Dana Whitfield", "03/15/27"),
    ("Lee Okafor", "        "),    # never subscribed: no date
    ("Sam Brandt", "01/31/26"),    # expired
]


def record(name, expiry):
    rec = bytearray(RECORD_SIZE)
    rec[0:NAME_FIELD] = name.ljust(NAME_FIELD).encode("ascii")
    rec[EXPIRY_OFFSET:EXPIRY_OFFSET + 8] = expiry.encode("ascii")
    return bytes(rec)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "demo", "TRIBBS", "USERS.DAT")
    with open(out, "wb") as f:
        for name, expiry in USERS:
            f.write(record(name, expiry))


if __name__ == "__main__":
    main()
