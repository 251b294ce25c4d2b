#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into tests/fuzz/corpus/<target>/.

Run once by hand when a target or a seed changes; the files it writes are committed. Every
seed is tiny (0.1 s or less of mono 8 kHz where the format allows it): the fuzzer mutates
structure, not length. Needs sox, lame, oggenc, opusenc, flac, ffmpeg and jmac (scripts/setup.sh).
"""

import base64
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")
SIZE_LIMIT = 8 * 1024


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def tone(path, rate=8000, channels=1, seconds=0.1, options=()):
    run("sox", "-n", "-r", str(rate), "-c", str(channels), *options, path,
        "synth", str(seconds), "sine", "440", "sine", "660", "vol", "0.5")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def put(target, name, data):
    if len(data) > SIZE_LIMIT:
        sys.exit(f"{target}/{name}: {len(data)} bytes, more than a seed should have")
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# --- byte writers for what no tool here writes ---------------------------------------------

def riff_chunk(chunk_id, data, declared=None, pad=True):
    size = len(data) if declared is None else declared
    out = chunk_id + struct.pack("<I", size) + data
    return out + b"\0" if pad and len(data) % 2 else out


def riff_wave(chunks, riff_size=None):
    body = b"WAVE" + b"".join(chunks)
    return b"RIFF" + struct.pack("<I", len(body) if riff_size is None else riff_size) + body


def pcm_format(channels=1, rate=8000, bits=16):
    align = channels * bits // 8
    return riff_chunk(b"fmt ", struct.pack("<HHIIHH", 1, channels, rate, rate * align, align,
                                           bits))


def id3v1(title=b"Seed", artist=b"Vornic", track=3, genre=13):
    comment = b"fuzz".ljust(28, b"\0") + b"\0" + bytes([track])
    return (b"TAG" + title.ljust(30, b"\0") + artist.ljust(30, b"\0") + b"Corpus".ljust(30, b"\0")
            + b"2024" + comment + bytes([genre]))


def id3v2(payload_size=32):
    frame = b"TIT2" + struct.pack(">I", payload_size - 10) + b"\0\0" + b"\3" + \
        b"Seed".ljust(payload_size - 11, b"\0")
    size = len(frame)
    synchsafe = bytes([(size >> 21) & 0x7F, (size >> 14) & 0x7F, (size >> 7) & 0x7F, size & 0x7F])
    return b"ID3\4\0\0" + synchsafe + frame


def tiny_png():
    """A 1x1 grey PNG image."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + \
            struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 0, 0, 0, 0)) + \
        chunk(b"IDAT", zlib.compress(b"\0\x80")) + chunk(b"IEND", b"")


def id3v2_frame(frame_id, body, version=4):
    size = len(body)
    if version == 4:
        size = (size & 0x7F) | (size >> 7 & 0x7F) << 8 | (size >> 14 & 0x7F) << 16 | \
            (size >> 21 & 0x7F) << 24
    return frame_id + struct.pack(">I", size) + b"\0\0" + body


def id3v2_tag(frames, version=4):
    size = len(frames)
    synchsafe = bytes([(size >> 21) & 0x7F, (size >> 14) & 0x7F, (size >> 7) & 0x7F, size & 0x7F])
    return b"ID3" + bytes([version]) + b"\0\0" + synchsafe + frames


def id3v2_full(version=4):
    """Text in several encodings, a user text, a comment, lyrics and a picture."""
    utf16 = b"\1" + "Seed \u00e9t\u00e9".encode("utf-16")
    return id3v2_tag(
        id3v2_frame(b"TIT2", utf16, version)
        + id3v2_frame(b"TPE1", b"\0Vornic", version)
        + id3v2_frame(b"TRCK", b"\0" + b"3/12", version)
        + id3v2_frame(b"TXXX", b"\0REPLAYGAIN_TRACK_GAIN\0-3.20 dB", version)
        + id3v2_frame(b"COMM", b"\0eng\0fuzz", version)
        + id3v2_frame(b"USLT", b"\0eng\0la la", version)
        + id3v2_frame(b"APIC", b"\0image/png\0\3cover\0" + tiny_png(), version), version)


def flac_picture(data, mime=b"image/png", description=b"cover"):
    return struct.pack(">II", 3, len(mime)) + mime + struct.pack(">I", len(description)) + \
        description + struct.pack(">IIIII", 1, 1, 8, 0, len(data)) + data


def ape_tag(items):
    """An APEv2 tag with header and footer; items are (key, value, binary)."""
    body = b""
    for key, value, binary in items:
        body += struct.pack("<II", len(value), 2 if binary else 0) + key + b"\0" + value

    def block(flags):
        return b"APETAGEX" + struct.pack("<IIII", 2000, len(body) + 32, len(items), flags) + \
            bytes(8)
    return block(0xA0000000) + body + block(0x80000000)


class BitWriter:
    def __init__(self):
        self.bits = []

    def put(self, value, count):
        self.bits += [(value >> (count - 1 - i)) & 1 for i in range(count)]

    def data(self):
        bits = self.bits + [0] * (-len(self.bits) % 8)
        return bytes(int("".join(map(str, bits[i:i + 8])), 2) for i in range(0, len(bits), 8))


def adts_frames(data):
    frames, at = [], 0
    while at + 7 <= len(data) and data[at] == 0xFF and data[at + 1] & 0xF6 == 0xF0:
        header = 7 if data[at + 1] & 1 else 9
        length = (data[at + 3] & 3) << 11 | data[at + 4] << 3 | data[at + 5] >> 5
        frames.append(data[at + header:at + length])
        at += length
    return frames


def adif_from_adts(data, variable=True, copyright=False):
    """The raw blocks of an ADTS stream behind an ADIF header with one program configuration."""
    sampling_index = (data[2] >> 2) & 0x0F
    channels = (data[2] & 1) << 2 | data[3] >> 6
    bits = BitWriter()
    for c in b"ADIF":
        bits.put(c, 8)
    bits.put(copyright, 1)
    if copyright:
        for _ in range(9):
            bits.put(0xA5, 8)
    bits.put(0, 1)  # original/copy
    bits.put(0, 1)  # home
    bits.put(variable, 1)
    bits.put(16000, 23)  # bit rate
    bits.put(0, 4)  # one program configuration
    if not variable:
        bits.put(0x1234, 20)  # buffer fullness
    bits.put(0, 4)  # element instance tag
    bits.put(1, 2)  # LC
    bits.put(sampling_index, 4)
    bits.put(1, 4)  # one front element
    bits.put(0, 4)
    bits.put(0, 4)
    bits.put(0, 2)
    bits.put(0, 3)
    bits.put(0, 4)
    bits.put(0, 3)  # no mixdowns
    bits.put(channels == 2, 1)
    bits.put(0, 4)
    header = bits.data() + b"\0"  # no comment
    return header + b"".join(adts_frames(data))


def mod_file(channels_tag=b"M.K.", channels=4, orders=1):
    """A ProTracker-style module with one looped square-wave sample."""
    out = b"seed module".ljust(20, b"\0")
    words = 16
    for sample in range(31):
        used = sample == 0
        out += b"square".ljust(22, b"\0") if used else bytes(22)
        out += struct.pack(">HBBHH", words if used else 0, 0, 64 if used else 0, 0,
                           words if used else 1)
    out += bytes([orders, 127]) + bytes(range(orders)).ljust(128, b"\0") + channels_tag
    periods = [428, 381, 339, 320]
    for pattern in range(orders):
        for row in range(64):
            for channel in range(channels):
                period, sample, effect, parameter = 0, 0, 0, 0
                if channel == 0 and row % 16 == 0:
                    period, sample = periods[(pattern + row // 16) % 4], 1
                if pattern == 0 and row == 0 and channel == 1:
                    effect, parameter = 0xF, 1  # speed 1: an order lasts 1.3 s
                out += bytes([(sample & 0xF0) | (period >> 8), period & 0xFF,
                              (sample & 0x0F) << 4 | effect, parameter])
    return out + bytes([100] * words + [156] * words)


def xm_file():
    """An Extended Module: two channels, one pattern of 16 rows, one instrument with a sample."""
    rows = 16
    header = struct.pack("<IHHHHHHHH", 276, 1, 0, 2, 1, 1, 1, 4, 125) + bytes(256)
    out = b"Extended Module: " + b"seed xm".ljust(20, b"\0") + b"\x1a" + \
        b"vornic".ljust(20, b"\0") + struct.pack("<H", 0x0104) + header
    notes = b""
    for row in range(rows):
        notes += bytes([0x80 | 0x03, 49 + row % 12, 1]) if row % 4 == 0 else b"\x80"
        notes += b"\x80"
    out += struct.pack("<IBHH", 9, 0, rows, len(notes)) + notes
    sample = bytes([40] * 8 + [256 - 80] * 8 + [80] * 8 + [256 - 80] * 8)  # delta-coded square
    instrument = struct.pack("<I", 263) + b"square".ljust(22, b"\0") + bytes([0]) + \
        struct.pack("<HI", 1, 40) + bytes(96) + bytes(48) + bytes(48) + bytes(14) + \
        struct.pack("<H", 0) + bytes(22)
    sample_header = struct.pack("<III", len(sample), 0, len(sample)) + \
        bytes([64, 0, 1, 128, 0, 0]) + b"sq".ljust(22, b"\0")
    return out + instrument + sample_header + sample


def s3m_file():
    """A Scream Tracker 3 module: one order, one pattern, one 8-bit sample."""
    sample = bytes([200] * 16 + [56] * 16)
    order_count, instruments, patterns = 2, 1, 1
    head = b"seed s3m".ljust(28, b"\0") + bytes([0x1A, 16, 0, 0])
    head += struct.pack("<HHHHHH", order_count, instruments, patterns, 0, 0x1320, 2)
    head += b"SCRM" + bytes([64, 1, 125, 0xB0, 0, 0]) + bytes(8) + struct.pack("<H", 0)
    head += bytes([0, 8] + [255] * 30)  # channel settings: left 1, right 1
    head += bytes([0, 255])  # order list: pattern 0, end
    para_at = len(head) + 2 * instruments + 2 * patterns
    para_at += -para_at % 16
    instrument_at = para_at
    pattern_data = bytearray()
    for row in range(64):
        if row % 8 == 0:
            pattern_data += bytes([0x20, 0x40 + row // 8 % 4, 1])  # channel 0: note, instrument
        pattern_data += b"\0"
    pattern = struct.pack("<H", len(pattern_data) + 2) + pattern_data
    pattern_at = instrument_at + 80
    sample_at = pattern_at + len(pattern)
    sample_at += -sample_at % 16
    out = bytearray(head)
    out += struct.pack("<H", instrument_at // 16) + struct.pack("<H", pattern_at // 16)
    out += bytes(para_at - len(out))
    memseg = sample_at // 16
    out += bytes([1]) + b"square.smp".ljust(12, b"\0") + bytes([memseg >> 16]) + \
        struct.pack("<H", memseg & 0xFFFF) + struct.pack("<III", len(sample), 0, len(sample)) + \
        bytes([64, 0, 0, 1]) + struct.pack("<I", 8363) + bytes(12) + b"square".ljust(28, b"\0") + \
        b"SCRS"
    out += pattern
    out += bytes(sample_at - len(out)) + sample
    return bytes(out)


# --- the corpora ----------------------------------------------------------------------------

def main():
    for tool in ("sox", "lame", "oggenc", "opusenc", "flac", "ffmpeg", "java"):
        if not shutil.which(tool):
            sys.exit(f"make-corpus: {tool} is missing (scripts/setup.sh installs it)")
    if os.path.isdir(CORPUS):
        shutil.rmtree(CORPUS)
    work = tempfile.mkdtemp(prefix="vornic-corpus-")
    try:
        make(work)
    finally:
        shutil.rmtree(work)


def make(work):
    def path(name):
        return os.path.join(work, name)

    ffmpeg = ("ffmpeg", "-nostdin", "-loglevel", "error", "-y")

    # Sources.
    tone(path("mono.wav"), options=("-b", "16"))
    tone(path("stereo.wav"), rate=16000, channels=2, seconds=0.05, options=("-b", "16"))
    tone(path("mono22.wav"), rate=22050, seconds=0.2, options=("-b", "16"))
    tone(path("mono32.wav"), rate=32000, seconds=0.05, options=("-b", "16"))
    tone(path("mono44.wav"), rate=44100, seconds=0.05, options=("-b", "16"))

    # libsndfile: a file per container and a few subtypes.
    for name, options in [
        ("pcm16.wav", ("-b", "16")), ("pcm8.wav", ("-b", "8")), ("pcm24.wav", ("-b", "24")),
        ("float.wav", ("-e", "floating-point", "-b", "32")), ("ulaw.wav", ("-e", "u-law")),
        ("alaw.wav", ("-e", "a-law")), ("ima.wav", ("-e", "ima-adpcm")),
        ("msadpcm.wav", ("-e", "ms-adpcm")), ("gsm.wav", ("-e", "gsm-full-rate")),
        ("pcm16.aiff", ("-b", "16")), ("float.aifc", ("-e", "floating-point", "-b", "32")),
        ("pcm16.au", ("-b", "16")), ("pcm16.w64", ("-b", "16")), ("pcm16.caf", ("-b", "16")),
        ("pcm16.voc", ("-b", "16")), ("pcm16.sf", ("-b", "16")), ("pcm16.sph", ("-b", "16")),
        ("pcm16.8svx", ("-b", "8")),
    ]:
        out = path(name)
        tone(out, seconds=0.02, options=options)
        put("fuzz_sndfile_input", name, read(out))
    tone(path("st24.wav"), rate=16000, channels=2, seconds=0.02, options=("-b", "24"))
    put("fuzz_sndfile_input", "stereo24.wav", read(path("st24.wav")))
    run("flac", "-s", "-f", "--no-padding", "-o", path("sndfile.flac"), path("mono.wav"))
    put("fuzz_sndfile_input", "flac-content.wav", read(path("sndfile.flac")))

    # WAV tags: the RIFF chunk walk, "id3 " chunks and trailing ID3v1 blocks.
    samples = struct.pack("<8h", 0, 1000, 2000, 1000, 0, -1000, -2000, -1000)
    data = riff_chunk(b"data", samples)
    tags = {
        "id3-chunk.wav": riff_wave([pcm_format(), data, riff_chunk(b"id3 ", id3v1())]),
        "trailing-id3v1.wav": riff_wave([pcm_format(), data]) + id3v1(b"Trailing"),
        "both.wav": riff_wave([pcm_format(), data, riff_chunk(b"id3 ", id3v1(b"Chunk"))])
        + id3v1(b"Trailer"),
        "odd-chunk-unpadded.wav": riff_wave([pcm_format(), riff_chunk(b"LIST", b"INFOx", pad=False),
                                             data, riff_chunk(b"id3 ", id3v1())]),
        "unknown-riff-size.wav": riff_wave([pcm_format(), data, riff_chunk(b"id3 ", id3v1())],
                                           riff_size=0xFFFFFFFF),
        "data-size-too-large.wav": riff_wave([pcm_format(), riff_chunk(b"data", samples,
                                                                       declared=0x7FFFFFF0)]),
    }
    for name, data in tags.items():
        put("fuzz_wave_tags", name, data)
        put("fuzz_sndfile_input", name, data)
    put("fuzz_wave_tags", "id3v1-only.tag", id3v1())

    # MPEG audio.
    mpeg = {}
    run("lame", "--quiet", "-b", "8", path("mono.wav"), path("lame-8k.mp3"))
    mpeg["mpeg25-layer3-info.mp3"] = read(path("lame-8k.mp3"))
    run("lame", "--quiet", "-b", "32", "--add-id3v2", "--tt", "Seed", "--ta", "Vornic",
        "--tn", "3", path("mono22.wav"), path("tagged.mp3"))
    mpeg["mpeg2-layer3-id3v2-id3v1.mp3"] = read(path("tagged.mp3"))
    run("lame", "--quiet", "-V", "6", path("mono44.wav"), path("vbr.mp3"))
    mpeg["mpeg1-layer3-vbr-xing.mp3"] = read(path("vbr.mp3"))
    run("lame", "--quiet", "-b", "32", "--resample", "32", "-t", path("mono32.wav"),
        path("nolame.mp3"))
    mpeg["mpeg1-layer3-no-info.mp3"] = read(path("nolame.mp3"))
    run("lame", "--quiet", "--freeformat", "-b", "40", "--resample", "32", "-t",
        path("mono32.wav"), path("free.mp3"))
    mpeg["free-format.mp3"] = read(path("free.mp3"))
    run("lame", "--quiet", "-b", "64", "-m", "j", "-t", path("stereo.wav"), path("joint.mp3"))
    mpeg["mpeg2-joint-stereo.mp3"] = read(path("joint.mp3"))
    run(*ffmpeg, "-i", path("mono32.wav"), "-c:a", "mp2", "-b:a", "32k", path("layer2.mp2"))
    mpeg["mpeg1-layer2.mp2"] = read(path("layer2.mp2"))
    run(*ffmpeg, "-i", path("mono22.wav"), "-t", "0.05", "-c:a", "mp2", "-b:a", "32k", "-f", "mp2",
        path("layer2-lsf.mp2"))
    mpeg["mpeg2-layer2.mp2"] = read(path("layer2-lsf.mp2"))
    mpeg["junk-then-frames.mp3"] = bytes(range(256)) * 2 + read(path("nolame.mp3"))
    for name, data in mpeg.items():
        put("fuzz_mad_input", name, data)
        put("fuzz_mpeg_frame_search", name, data)
        put("fuzz_mpeg_header", name, data[:2048])

    # Ogg Vorbis.
    run("oggenc", "-Q", "-q", "0", "-o", path("mono.ogg"), path("mono.wav"))
    run("oggenc", "-Q", "-q", "0", "-t", "Seed", "-a", "Vornic", "-o", path("stereo.ogg"),
        path("stereo.wav"))
    put("fuzz_ogg_vorbis_input", "mono-8k.ogg", read(path("mono.ogg")))
    put("fuzz_ogg_vorbis_input", "stereo-16k-tagged.ogg", read(path("stereo.ogg")))
    put("fuzz_sndfile_input", "vorbis-content.wav", read(path("mono.ogg")))

    # Opus: mono, and a stereo file chained to a second link.
    run("opusenc", "--quiet", "--bitrate", "16", "--serial", "1", path("mono.wav"),
        path("mono.opus"))
    run("opusenc", "--quiet", "--bitrate", "24", "--serial", "2", "--title", "Seed",
        path("stereo.wav"), path("stereo.opus"))
    put("fuzz_opus_input", "mono-8k.opus", read(path("mono.opus")))
    put("fuzz_opus_input", "chained-tagged.opus", read(path("mono.opus")) + read(path("stereo.opus")))

    # FLAC.
    run("flac", "-s", "-f", "--no-padding", "-o", path("mono.flac"), path("mono.wav"))
    run("flac", "-s", "-f", "--no-padding", "-T", "TITLE=Seed", "--no-seektable", "-o", path("stereo.flac"),
        path("stereo.wav"))
    run("sox", path("st24.wav"), path("st24.flac"))
    put("fuzz_flac_input", "mono-8k.flac", read(path("mono.flac")))
    put("fuzz_flac_input", "stereo-16k-tagged.flac", read(path("stereo.flac")))
    put("fuzz_flac_input", "stereo-24bit.flac", read(path("st24.flac")))

    # AAC: ADTS from ffmpeg, ADIF and ID3v2 put around its frames here.
    run(*ffmpeg, "-i", path("mono.wav"), "-c:a", "aac", "-b:a", "16k", "-f", "adts",
        path("mono.aac"))
    run(*ffmpeg, "-i", path("stereo.wav"), "-c:a", "aac", "-b:a", "32k", "-f", "adts",
        path("stereo.aac"))
    mono, stereo = read(path("mono.aac")), read(path("stereo.aac"))
    aac = {
        "adts-mono-8k.aac": mono,
        "adts-stereo-16k.aac": stereo,
        "id3v2-adts.aac": id3v2() + mono,
        "adif-variable.aac": adif_from_adts(mono),
        "adif-constant-copyright.aac": adif_from_adts(stereo, variable=False, copyright=True),
    }
    for name, data in aac.items():
        put("fuzz_aac_input", name, data)
        put("fuzz_aac_stream_info", name, data)

    # Monkey's Audio, and a link file naming a part of an image.
    for level in (1000, 2000, 4000):
        run("java", "-jar", "/usr/share/java/jmac.jar", f"c{level}", path("mono.wav"),
            path(f"c{level}.ape"))
        put("fuzz_ape_input", f"mono-8k-c{level}.ape", read(path(f"c{level}.ape")))
    run("java", "-jar", "/usr/share/java/jmac.jar", "c2000", path("stereo.wav"),
        path("stereo.ape"))
    put("fuzz_ape_input", "stereo-16k-c2000.ape", read(path("stereo.ape")))
    put("fuzz_ape_input", "link.apl",
        b"[Monkey's Audio Image Link File]\r\nImage File=image.ape\r\n"
        b"Start Block=0\r\nFinish Block=400\r\n")

    # WMA/ASF through the BASS layer.
    run(*ffmpeg, "-i", path("mono.wav"), "-c:a", "wmav2", "-b:a", "24k", "-metadata",
        "title=Seed", "-metadata", "artist=Vornic", path("wmav2.wma"))
    run(*ffmpeg, "-i", path("mono.wav"), "-c:a", "wmav1", "-b:a", "24k", path("wmav1.wma"))
    put("fuzz_bass_wma_input", "wmav2-mono-8k-tagged.wma", read(path("wmav2.wma")))
    put("fuzz_bass_wma_input", "wmav1-mono-8k.wma", read(path("wmav1.wma")))

    # Tracker modules.
    put("fuzz_bass_music_input", "protracker-4ch.mod", mod_file())
    put("fuzz_bass_music_input", "fasttracker-8ch.mod", mod_file(b"8CHN", 8, 1))
    put("fuzz_bass_music_input", "two-channels.xm", xm_file())
    put("fuzz_bass_music_input", "one-pattern.s3m", s3m_file())

    make_tag_corpus(work)


def make_tag_corpus(work):
    """Tagged files of every container the tag reader knows, each with a picture where it can."""
    def path(name):
        return os.path.join(work, name)

    ffmpeg = ("ffmpeg", "-nostdin", "-loglevel", "error", "-y")
    target = "fuzz_tag_reader"
    tone(path("tag.wav"), seconds=0.02, options=("-b", "16"))
    png = path("cover.png")
    with open(png, "wb") as f:
        f.write(tiny_png())
    run("lame", "--quiet", "-b", "8", "-t", path("tag.wav"), path("tag.mp3"))
    mp3 = read(path("tag.mp3"))
    put(target, "id3v24-ape-id3v1.mp3",
        id3v2_full() + mp3 + ape_tag([(b"Title", b"Seed", False),
                                      (b"Cover Art (Front)", b"cover.png\0" + tiny_png(), True)])
        + id3v1())
    put(target, "id3v23.mp3", id3v2_full(3) + mp3)
    run(*ffmpeg, "-i", path("tag.wav"), "-c:a", "aac", "-b:a", "16k", "-f", "adts",
        path("tag.aac"))
    put(target, "id3v2-adts.aac", id3v2_full() + read(path("tag.aac")))

    run("flac", "-s", "-f", "--no-padding", "--no-seektable", "-T", "TITLE=Seed", "-T",
        "TRACKNUMBER=3", "-T", "TRACKTOTAL=12", "--picture", png, "-o", path("tag.flac"),
        path("tag.wav"))
    put(target, "comments-picture.flac", read(path("tag.flac")))
    picture = "METADATA_BLOCK_PICTURE=" + base64.b64encode(flac_picture(tiny_png())).decode()
    run("oggenc", "-Q", "-q", "0", "-c", "TITLE=Seed", "-c", "ARTIST=Vornic", "-c", picture,
        "-o", path("tag.ogg"), path("tag.wav"))
    put(target, "comments-picture.ogg", read(path("tag.ogg")))
    run(*ffmpeg, "-i", path("tag.wav"), "-c:a", "flac", "-metadata", "title=Seed",
        path("tag.oga"))
    put(target, "ogg-flac.oga", read(path("tag.oga")))

    # RIFF INFO and an "id3 " chunk in WAV; an ID3 chunk in AIFF.
    samples = struct.pack("<8h", 0, 1000, 2000, 1000, 0, -1000, -2000, -1000)
    info = b"INFO" + riff_chunk(b"INAM", b"Seed\0") + riff_chunk(b"IART", b"Vornic\0")
    put(target, "info-id3.wav",
        riff_wave([pcm_format(), riff_chunk(b"data", samples), riff_chunk(b"LIST", info),
                   riff_chunk(b"id3 ", id3v2_full(3))]))
    run("sox", path("tag.wav"), path("tag.aiff"))
    aiff = read(path("tag.aiff"))
    id3 = id3v2_full()
    aiff += b"ID3 " + struct.pack(">I", len(id3)) + id3 + b"\0" * (len(id3) % 2)
    put(target, "id3.aiff", aiff[:4] + struct.pack(">I", len(aiff) - 8) + aiff[8:])

    # Monkey's Audio with APEv2; ASF; MP4; WavPack and True Audio with APEv2.
    run("java", "-jar", "/usr/share/java/jmac.jar", "c1000", path("tag.wav"), path("tag.ape"))
    put(target, "apev2.ape", read(path("tag.ape")) + ape_tag([(b"Title", b"Seed", False),
                                                              (b"Artist", b"Vornic", False)]))
    run(*ffmpeg, "-i", path("tag.wav"), "-c:a", "wmav2", "-b:a", "24k", "-metadata",
        "title=Seed", "-metadata", "artist=Vornic", path("tag.wma"))
    put(target, "attributes.wma", read(path("tag.wma")))
    run(*ffmpeg, "-i", path("tag.wav"), "-i", png, "-map", "0", "-map", "1", "-c:a", "aac",
        "-b:a", "16k", "-c:v", "copy", "-disposition:v", "attached_pic", "-metadata",
        "title=Seed", "-metadata", "track=3/12", path("tag.m4a"))
    put(target, "cover.m4a", read(path("tag.m4a")))
    run(*ffmpeg, "-i", path("tag.wav"), "-c:a", "wavpack", "-metadata", "title=Seed",
        path("tag.wv"))
    put(target, "apev2.wv", read(path("tag.wv")))
    run(*ffmpeg, "-i", path("tag.wav"), "-c:a", "tta", "-metadata", "title=Seed", path("tag.tta"))
    put(target, "apev2.tta", read(path("tag.tta")))


if __name__ == "__main__":
    main()
