#!/usr/bin/env python3
"""Writes the seed inputs of decode_fuzz into fuzz/corpus/decode/.

Each seed is one schedule byte (0: whole reads; other values cut the stream into
reads of varying sizes) followed by the bytes the host would send. Run once by hand;
the seeds are committed.
"""
import hashlib
import json
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus", "decode")

REQUEST, SUCCESS, ERROR = 0, 1, 3
JSON, FILE, BYTE, SQL, HTML, XML, SVG = 0, 1, 0xFF, 2, 3, 4, 5


def packet(method, body, content_type, status=REQUEST, msg_id=1, data_length=None):
    m = method.encode("utf-8")
    if data_length is None:
        data_length = len(body)
    return (bytes([0x5E, status]) + struct.pack("<i", msg_id) + bytes([len(m)]) + m +
            struct.pack("<i", data_length) + bytes([content_type]) + body)


def json_body(value):
    return json.dumps(value, separators=(",", ":")).encode("utf-8")


def file_frame(name, content, checksum=None):
    desc = json_body({"fileName": name})
    if checksum is None:
        checksum = hashlib.md5(content).hexdigest()
    return (struct.pack(">i", len(desc)) + desc + checksum.encode("ascii") +
            struct.pack(">i", len(content)) + content)


def file_packet(name, content, checksum=None, msg_id=7):
    return packet("HTTP_ATTACHMENT_FILE", file_frame(name, content, checksum), FILE,
                  status=SUCCESS, msg_id=msg_id)


def main():
    os.makedirs(OUT, exist_ok=True)
    init = packet("INIT_CONNECT", json_body({"shortName": "vaultkeep", "version": "1.0.0"}),
                  JSON, msg_id=1)
    answer = packet("HTTP_METHOD",
                    json_body({"status": 200, "headers": {"Cookie": "a=b"},
                               "body": "<p>hello</p>", "token": "t0k3n"}),
                    JSON, status=SUCCESS, msg_id=42)
    probe = packet("HTTP_METHOD", b"", BYTE, msg_id=2)
    small_file = file_packet("a.txt", b"hello, world\n")
    seeds = {
        "json_init_connect": bytes([0]) + init,
        "json_answer_split": bytes([0x2A]) + answer,
        "json_error_status": bytes([0]) + packet("HTTP_METHOD", json_body({"message": "no"}),
                                                 JSON, status=ERROR, msg_id=-5),
        "byte_probe": bytes([0]) + probe,
        "html_body": bytes([0x11]) + packet("PAGE", b"<html><body>x</body></html>", HTML),
        "file_small": bytes([0]) + small_file,
        "file_small_split": bytes([0x63]) + small_file,
        "file_empty": bytes([0]) + file_packet("empty.bin", b""),
        "two_packets": bytes([7]) + init + probe,
        "file_then_json": bytes([3]) + small_file + answer,
        "bad_version": bytes([0]) + b"\x5F" + init[1:],
        "bad_status": bytes([0]) + b"\x5E\x02" + init[2:],
        "bad_method_length_zero": bytes([0]) + b"\x5E\x00\x01\x00\x00\x00\x00",
        "bad_method_length_negative": bytes([0]) + b"\x5E\x00\x01\x00\x00\x00\x80",
        "bad_data_length_negative": bytes([0]) + packet("X", b"", JSON, data_length=-1),
        "bad_data_length_large": bytes([0]) + packet("X", b"{}", JSON, data_length=0x7FFFFFFF),
        "bad_file_short_frame": bytes([0]) + packet("F", b"\x00" * 20, FILE, data_length=20),
        "bad_file_desc_length": bytes([0]) + packet(
            "F", struct.pack(">i", 70000) + b"\x00" * 40, FILE),
        "bad_file_checksum": bytes([0]) + file_packet("a.txt", b"abc", checksum="0" * 32),
        "bad_file_name": bytes([0]) + file_packet("../escape.txt", b"abc"),
        "truncated_body": bytes([5]) + init[:-10],
        "truncated_header": bytes([0]) + b"\x5E\x00\x01",
    }
    for name in os.listdir(OUT):
        os.remove(os.path.join(OUT, name))
    for name, data in sorted(seeds.items()):
        assert len(data) < 4096, name
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
    print("wrote %d seeds to %s" % (len(seeds), OUT))


if __name__ == "__main__":
    main()
