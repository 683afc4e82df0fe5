#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""A simulated Espressif chip on a TCP port of 127.0.0.1, for running the real esptool in tests.

esptool reaches it through pyserial's socket:// URL (ESPTOOL_PORT=socket://127.0.0.1:PORT).
It speaks the serial protocol as esptool's own source shows it: SLIP frames carrying
requests (direction 0x00, command, length, checksum, data) and responses (direction 0x01,
command, length, value, data, status). A connection starts in the ROM loader, which answers
SYNC, register reads and writes (with the SPI controller's user command for the flash ID),
GET_SECURITY_INFO and the RAM download that uploads the stub flasher; MEM_END with an entry
point "starts" the stub, which greets with OHAI and from then on answers as the stub does
(two status bytes, raw MD5, compressed and plain flash writes, erasing). Each new connection
is a chip just reset into its loader.

The flash is a file of the chip's flash size, erased to 0xFF when the simulator starts; every
write lands in the file at once, so a test sees the flash as far as a job got.

Usage: sim_chip.py --flash FILE [--chip esp32c5] [--flash-size 1MB] [--mode MODE]
                   [--blocks N] [--delay SECONDS] [--port-file FILE] [--log FILE]
                   [--time-limit SECONDS] [--keep-flash]
Modes: normal; silent (reads everything, never answers); fail-write (every flash data block
from block N on is refused with the stub's "Failed SPI operation"); unplug (the connection
drops when flash data block N arrives, unanswered); slow (waits --delay seconds before
answering each flash data block). "Another chip answers" is --chip naming a chip other than
the one esptool was told. The port is printed on standard output (and written to --port-file)
once the simulator listens; it stops by itself when the process that started it has gone,
or after --time-limit seconds.

Python 3 standard library only.
"""

import argparse
import hashlib
import os
import select
import socket
import struct
import sys
import time
import zlib

# Command codes (esptool loader.py, ESP_CMDS).
FLASH_BEGIN = 0x02
FLASH_DATA = 0x03
FLASH_END = 0x04
MEM_BEGIN = 0x05
MEM_END = 0x06
MEM_DATA = 0x07
SYNC = 0x08
WRITE_REG = 0x09
READ_REG = 0x0A
SPI_SET_PARAMS = 0x0B
SPI_ATTACH = 0x0D
CHANGE_BAUDRATE = 0x0F
FLASH_DEFL_BEGIN = 0x10
FLASH_DEFL_DATA = 0x11
FLASH_DEFL_END = 0x12
SPI_FLASH_MD5 = 0x13
GET_SECURITY_INFO = 0x14
ERASE_FLASH = 0xD0
ERASE_REGION = 0xD1
READ_FLASH = 0xD2
RUN_USER_CODE = 0xD3

NAMES = {
    value: name
    for name, value in dict(globals()).items()
    if isinstance(value, int) and name.isupper()
}

ESP_CHECKSUM_MAGIC = 0xEF
SECTOR = 0x1000
CHIP_DETECT_MAGIC_REG_ADDR = 0x40001000
ROM_INVALID_RECV_MSG = 0x05
STUB_FAILED_SPI = 0xC4  # the stub's status byte for "Failed SPI operation" (0xC400)
STUB_BAD_CHECKSUM = 0xC1
STUB_INVALID_COMMAND = 0xC3
STUB_NOT_IN_FLASH_MODE = 0xC6
STUB_INFLATE_ERROR = 0xC7
SPI_CMD_USR = 1 << 18

# What each chip's ROM shows esptool (targets/*.py): how it is told apart (chip ID in
# GET_SECURITY_INFO, or the magic word at CHIP_DETECT_MAGIC_REG_ADDR), its SPI controller's
# registers for the flash ID, and eFuse words and clock registers with plausible values.
# 40 MHz crystal, 115200 Bd: UART_CLKDIV = 347; 48 MHz: 417; 26 MHz (ESP8266, divider 2): 451.
CHIPS = {
    "esp32c5": dict(name="ESP32-C5", chip_id=23, spi=(0x60003000, 0x18, 0x20, 0x58),
                    regs={0x60000014: 417, 0x60096110: 48 << 24,
                          0x600B4844: 0x7501_0203, 0x600B4848: 0x0000_3CDC,
                          0x600B484C: 0x10}),
    "esp32c6": dict(name="ESP32-C6", chip_id=13, spi=(0x60003000, 0x18, 0x20, 0x58),
                    regs={0x60000014: 347, 0x600B0844: 0x7501_0203, 0x600B0848: 0x0000_3CDC}),
    "esp32c3": dict(name="ESP32-C3", chip_id=5, spi=(0x60002000, 0x18, 0x20, 0x58),
                    regs={0x60000014: 347, 0x60008844: 0x7501_0203, 0x60008848: 0x0000_3CDC}),
    "esp32s3": dict(name="ESP32-S3", chip_id=9, spi=(0x60002000, 0x18, 0x20, 0x58),
                    regs={0x60000014: 347, 0x60007044: 0x7501_0203, 0x60007048: 0x0000_3CDC}),
    "esp32": dict(name="ESP32", magic=0x00F01D83, spi=(0x3FF42000, 0x1C, 0x24, 0x80),
                  regs={0x3FF40014: 347, 0x3FF5A004: 0x7501_0203, 0x3FF5A008: 0x0000_3CDC}),
    "esp8266": dict(name="ESP8266", magic=0xFFF0C101, spi=(0x60000200, 0x1C, 0x24, 0x40),
                    regs={0x60000014: 451, 0x3FF00050: 0x0201_0203, 0x3FF00054: 0x0000_0001,
                          0x3FF00058: 0x0000_0000, 0x3FF0005C: 0x0000_0000}),
}

SIZES = {"256KB": 0x12, "512KB": 0x13, "1MB": 0x14, "2MB": 0x15, "4MB": 0x16, "8MB": 0x17,
         "16MB": 0x18}


def parse_size(text):
    text = text.upper()
    if text.endswith("MB"):
        return int(text[:-2]) << 20
    if text.endswith("KB"):
        return int(text[:-2]) << 10
    return int(text, 0)


def slip_encode(packet):
    return b"\xc0" + packet.replace(b"\xdb", b"\xdb\xdd").replace(b"\xc0", b"\xdb\xdc") + b"\xc0"


class SlipReader:
    """Splits a byte stream into SLIP packets; bytes outside a frame are dropped."""

    def __init__(self):
        self.packet = None
        self.escape = False

    def feed(self, data):
        packets = []
        for b in data:
            if self.packet is None:
                if b == 0xC0:
                    self.packet = bytearray()
                continue
            if self.escape:
                self.escape = False
                self.packet.append({0xDC: 0xC0, 0xDD: 0xDB}.get(b, b))
            elif b == 0xDB:
                self.escape = True
            elif b == 0xC0:
                if self.packet:
                    packets.append(bytes(self.packet))
                    self.packet = None
                # an empty frame (two delimiters in a row) starts the next one
            else:
                self.packet.append(b)
        return packets


class Unplugged(Exception):
    pass


class Flash:
    """The chip's flash, kept in a file that every write reaches at once."""

    def __init__(self, path, size, keep):
        self.size = size
        exists = keep and os.path.exists(path) and os.path.getsize(path) == size
        self.file = open(path, "r+b" if exists else "w+b")
        if exists:
            self.data = bytearray(self.file.read())
        else:
            self.data = bytearray(b"\xff" * size)
            self.file.write(self.data)
            self.file.flush()

    def write(self, offset, data):
        if offset < 0 or offset + len(data) > self.size:
            return False
        self.data[offset:offset + len(data)] = data
        os.pwrite(self.file.fileno(), data, offset)
        return True

    def erase(self, offset, length):
        end = min(self.size, offset + length)
        return self.write(offset, b"\xff" * (end - offset)) if offset < end else True


class Connection:
    """One esptool session: the ROM loader until the stub is started, then the stub."""

    def __init__(self, sim, sock):
        self.sim = sim
        self.sock = sock
        self.reader = SlipReader()
        self.stub = False
        self.regs = dict(sim.chip["regs"])
        self.mem = None  # (size, blocks, blocksize, offset) of a RAM download
        self.mem_seq = 0
        self.write = None  # the flash write in progress
        self.data_blocks = 0  # flash data blocks received on this connection

    # ---- framing -------------------------------------------------------------------------

    def send(self, packet):
        self.sock.sendall(slip_encode(packet))

    def respond(self, op, value=0, data=b"", status=0, error=0):
        if self.stub:
            tail = bytes([status, error])
        elif self.sim.chip["name"] == "ESP8266":
            tail = bytes([status, error])
        else:
            tail = bytes([status, error, 0, 0])  # the ROM's two reserved bytes
        body = data + tail
        self.send(struct.pack("<BBHI", 0x01, op, len(body), value) + body)

    def handle_packet(self, packet):
        if len(packet) < 8 or packet[0] != 0x00:
            return
        _, op, length, checksum = struct.unpack("<BBHI", packet[:8])
        data = packet[8:8 + length]
        self.sim.log(f"{'stub' if self.stub else 'rom'} {NAMES.get(op, hex(op))} len={length}")
        handler = getattr(self, "cmd_%02x" % op, None)
        if handler is None or (not self.stub and op >= 0xD0):
            if self.stub:
                self.respond(op, status=STUB_INVALID_COMMAND)
            else:
                self.respond(op, status=1, error=ROM_INVALID_RECV_MSG)
            return
        handler(op, data, checksum)

    # ---- ROM loader ----------------------------------------------------------------------

    def cmd_08(self, op, data, checksum):  # SYNC
        if data != b"\x07\x07\x12\x20" + 32 * b"\x55":
            return
        if self.stub:
            self.respond(op)
            return
        for _ in range(8):  # the ROM answers a SYNC eight times, with a non-zero value
            self.respond(op, value=0x20120707)

    def cmd_0a(self, op, data, checksum):  # READ_REG
        (addr,) = struct.unpack("<I", data[:4])
        if addr == CHIP_DETECT_MAGIC_REG_ADDR and "magic" in self.sim.chip:
            value = self.sim.chip["magic"]
        else:
            value = self.regs.get(addr, 0)
        self.respond(op, value=value)

    def cmd_09(self, op, data, checksum):  # WRITE_REG: address, value, mask, delay
        for i in range(0, len(data) - 15, 16):
            addr, value, mask, _delay = struct.unpack("<IIII", data[i:i + 16])
            old = self.regs.get(addr, 0)
            self.regs[addr] = (old & ~mask) | (value & mask)
            self.spi_user_command(addr)
        self.respond(op)

    def spi_user_command(self, addr):
        """Runs the SPI controller's user command when esptool sets SPI_CMD_USR: only the
        flash ID (RDID) reads anything; every other command reads zero."""
        base, _usr, usr2, w0 = self.sim.chip["spi"]
        if addr != base or not self.regs.get(base, 0) & SPI_CMD_USR:
            return
        command = self.regs.get(base + usr2, 0) & 0xFF
        if command == 0x9F:  # RDID: manufacturer, memory type, capacity
            self.regs[base + w0] = 0xEF | (0x40 << 8) | (self.sim.size_id << 16)
        else:
            self.regs[base + w0] = 0
        self.regs[base] &= ~SPI_CMD_USR

    def cmd_14(self, op, data, checksum):  # GET_SECURITY_INFO
        if "chip_id" not in self.sim.chip:  # ESP32 and ESP8266 ROMs do not know it
            self.respond(op, status=1, error=ROM_INVALID_RECV_MSG)
            return
        info = struct.pack("<IBBBBBBBBII", 0, 0, 0, 0, 0, 0, 0, 0, 0,
                           self.sim.chip["chip_id"], 0)
        self.respond(op, data=info)

    def cmd_0d(self, op, data, checksum):  # SPI_ATTACH
        self.respond(op)

    def cmd_0b(self, op, data, checksum):  # SPI_SET_PARAMS
        self.respond(op)

    def cmd_0f(self, op, data, checksum):  # CHANGE_BAUDRATE: a socket has no baud rate
        self.respond(op)

    def cmd_05(self, op, data, checksum):  # MEM_BEGIN: size, blocks, block size, offset
        self.mem = struct.unpack("<IIII", data[:16])
        self.mem_seq = 0
        self.respond(op)

    def cmd_07(self, op, data, checksum):  # MEM_DATA: length, seq, 0, 0, data
        length, seq, _, _ = struct.unpack("<IIII", data[:16])
        block = data[16:16 + length]
        if self.mem is None or len(block) != length or seq != self.mem_seq:
            self.respond(op, status=1, error=0x05 if self.mem is None else 0x07)
            return
        if checksum != self.checksum(block):
            self.respond(op, status=1, error=0x07)
            return
        self.mem_seq += 1
        self.respond(op)

    def cmd_06(self, op, data, checksum):  # MEM_END: no-entry flag, entry point
        no_entry, entry = struct.unpack("<II", data[:8])
        self.respond(op)
        if not no_entry and entry and not self.stub:
            # The uploaded stub starts and greets the host.
            self.stub = True
            self.sim.log(f"stub started at {entry:#010x}")
            self.send(b"OHAI")

    # ---- flash writes (ROM and stub) -------------------------------------------------------

    @staticmethod
    def checksum(data):
        state = ESP_CHECKSUM_MAGIC
        for b in data:
            state ^= b
        return state

    def begin_write(self, op, data, compressed):
        size, blocks, block_size, offset = struct.unpack("<IIII", data[:16])
        if offset + size > self.sim.flash.size and size:
            self.respond(op, status=STUB_FAILED_SPI if self.stub else 1,
                         error=0 if self.stub else 0x08)
            return
        self.write = dict(offset=offset, size=size, blocks=blocks, seq=0, written=0,
                          erased_to=offset, inflate=zlib.decompressobj() if compressed else None)
        if not self.stub:  # the ROM erases the whole region up front
            self.sim.flash.erase(offset, (size + SECTOR - 1) // SECTOR * SECTOR)
            self.write["erased_to"] = offset + size
        self.respond(op)

    def cmd_02(self, op, data, checksum):  # FLASH_BEGIN
        self.begin_write(op, data, compressed=False)

    def cmd_10(self, op, data, checksum):  # FLASH_DEFL_BEGIN
        self.begin_write(op, data, compressed=True)

    def data_block(self, op, data, checksum):
        length, seq, _, _ = struct.unpack("<IIII", data[:16])
        block = data[16:16 + length]
        self.data_blocks += 1
        sim = self.sim
        if sim.mode == "unplug" and self.data_blocks > sim.blocks:
            sim.log(f"unplugged at data block {self.data_blocks}")
            raise Unplugged()
        if sim.mode == "slow":
            time.sleep(sim.delay)
        fail = (STUB_FAILED_SPI, 0) if self.stub else (1, 0x08)
        if sim.mode == "fail-write" and self.data_blocks > sim.blocks:
            sim.log(f"write refused at data block {self.data_blocks}")
            self.respond(op, status=fail[0], error=fail[1])
            return
        if self.write is None:
            self.respond(op, status=STUB_NOT_IN_FLASH_MODE if self.stub else 1)
            return
        if len(block) != length or checksum != self.checksum(block):
            self.respond(op, status=STUB_BAD_CHECKSUM if self.stub else 1,
                         error=0 if self.stub else 0x07)
            return
        w = self.write
        if seq != w["seq"]:  # a resent block that was already written
            self.respond(op)
            return
        if w["inflate"] is not None:
            try:
                plain = w["inflate"].decompress(block)
            except zlib.error:
                self.respond(op, status=STUB_INFLATE_ERROR if self.stub else 1)
                return
        else:
            plain = block
        if self.stub and w["inflate"] is None:
            plain = plain[:max(0, w["size"] - w["written"])]
        start = w["offset"] + w["written"]
        end = start + len(plain)
        if end > w["erased_to"]:  # the stub erases sector by sector as it writes
            erase_end = (end + SECTOR - 1) // SECTOR * SECTOR
            sim.flash.erase(w["erased_to"], erase_end - w["erased_to"])
            w["erased_to"] = erase_end
        if not sim.flash.write(start, plain):
            self.respond(op, status=fail[0], error=fail[1])
            return
        w["written"] += len(plain)
        w["seq"] += 1
        sim.log(f"data block {seq}: {len(plain)} bytes at {start:#x}, written {w['written']}")
        self.respond(op)

    def cmd_03(self, op, data, checksum):  # FLASH_DATA
        self.data_block(op, data, checksum)

    def cmd_11(self, op, data, checksum):  # FLASH_DEFL_DATA
        self.data_block(op, data, checksum)

    def cmd_04(self, op, data, checksum):  # FLASH_END: reboot flag
        self.write = None
        self.respond(op)

    def cmd_12(self, op, data, checksum):  # FLASH_DEFL_END
        self.write = None
        self.respond(op)

    def cmd_13(self, op, data, checksum):  # SPI_FLASH_MD5: address, size
        addr, size = struct.unpack("<II", data[:8])
        digest = hashlib.md5(self.sim.flash.data[addr:addr + size])
        # The stub sends the 16 bytes, the ROM 32 hexadecimal digits.
        self.respond(op, data=digest.digest() if self.stub else digest.hexdigest().encode())

    # ---- stub only ------------------------------------------------------------------------

    def cmd_d0(self, op, data, checksum):  # ERASE_FLASH
        self.sim.flash.erase(0, self.sim.flash.size)
        self.sim.log("flash erased")
        self.respond(op)

    def cmd_d1(self, op, data, checksum):  # ERASE_REGION: offset, size
        offset, size = struct.unpack("<II", data[:8])
        if offset % SECTOR or size % SECTOR or not self.sim.flash.erase(offset, size):
            self.respond(op, status=STUB_FAILED_SPI)
            return
        self.respond(op)

    def cmd_d3(self, op, data, checksum):  # RUN_USER_CODE: the chip leaves the loader
        self.respond(op)


class Simulator:
    def __init__(self, args):
        self.chip = CHIPS[args.chip]
        self.mode = args.mode
        self.blocks = args.blocks
        self.delay = args.delay
        size = parse_size(args.flash_size)
        self.size_id = {parse_size(k): v for k, v in SIZES.items()}[size]
        self.flash = Flash(args.flash, size, args.keep_flash)
        self.log_file = open(args.log, "a", buffering=1) if args.log else None
        self.parent = os.getppid()
        self.deadline = time.monotonic() + args.time_limit

    def log(self, text):
        if self.log_file:
            self.log_file.write(f"{time.monotonic():.3f} {text}\n")

    def alive(self):
        return os.getppid() == self.parent and time.monotonic() < self.deadline

    def serve(self, server):
        while self.alive():
            ready, _, _ = select.select([server], [], [], 0.2)
            if not ready:
                continue
            sock, _ = server.accept()
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            self.log("connected")
            try:
                self.session(sock)
            except (Unplugged, OSError) as e:
                self.log(f"connection ended: {type(e).__name__}")
            finally:
                sock.close()
                self.log("disconnected")

    def session(self, sock):
        connection = Connection(self, sock)
        while self.alive():
            ready, _, _ = select.select([sock], [], [], 0.2)
            if not ready:
                continue
            data = sock.recv(65536)
            if not data:
                return
            if self.mode == "silent":
                continue
            for packet in connection.reader.feed(data):
                connection.handle_packet(packet)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--flash", required=True, help="file that holds the flash")
    parser.add_argument("--chip", default="esp32c5", choices=sorted(CHIPS))
    parser.add_argument("--flash-size", default="4MB", help="one of " + ", ".join(SIZES))
    parser.add_argument("--keep-flash", action="store_true",
                        help="keep the flash file's contents when it has the right size")
    parser.add_argument("--mode", default="normal",
                        choices=["normal", "silent", "fail-write", "unplug", "slow"])
    parser.add_argument("--blocks", type=int, default=0,
                        help="fail-write, unplug: flash data blocks that go through first")
    parser.add_argument("--delay", type=float, default=0.5, help="slow: seconds per block")
    parser.add_argument("--port-file", help="also write the port into this file")
    parser.add_argument("--log", help="append what happens to this file")
    parser.add_argument("--time-limit", type=float, default=300.0)
    args = parser.parse_args()

    sim = Simulator(args)
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(4)
    port = server.getsockname()[1]
    if args.port_file:
        with open(args.port_file + ".part", "w") as out:
            out.write(f"{port}\n")
        os.replace(args.port_file + ".part", args.port_file)
    print(port, flush=True)
    sim.log(f"listening on {port} as {sim.chip['name']}, mode {sim.mode}")
    try:
        sim.serve(server)
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
