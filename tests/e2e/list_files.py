# SPDX-License-Identifier: MIT
"""Nodelist files as the compiler's end-to-end tests make and read them: whole
files, distributed lists with their CRC, and the file table of an index."""

import binascii
import os


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def lines_of(data):
    """The lines of a list without their ends, up to a ^Z."""
    lines = data.split(b"\x1a", 1)[0].split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    return [line.rstrip(b"\r") for line in lines]


def distributed(lines):
    """The lines as the network distributes a list: CR LF ends and a ^Z."""
    return b"".join(line + b"\r\n" for line in lines) + b"\x1a"


def with_crc(header, body_lines):
    """A list: header with the CRC of the body lines, then the body."""
    crc = binascii.crc_hqx(b"".join(line + b"\r\n" for line in body_lines), 0)
    return distributed([b"%s : %05d" % (header, crc)] + body_lines)


def stamp(path, header):
    """Gives the list at path the first line header, with the list's CRC."""
    write(path, with_crc(header.encode(), lines_of(read(path))[1:]))


def index_files(directory):
    """The file names in the table of directory/VIZIR.IDX."""
    data = read(os.path.join(directory, "VIZIR.IDX"))
    names = []
    for i in range(data[4]):
        entry = data[5 + 17 * i: 5 + 17 * (i + 1)]
        names.append(entry[1:1 + entry[0]].decode())
    return names
