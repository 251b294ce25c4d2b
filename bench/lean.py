#!/usr/bin/env python3
"""What each run of vornic-convert costs beside the reference tools, in one run.

Start-up CPU (--modules against lame --version), the shared libraries mapped during a
WAV -> MP3 conversion, peak memory of that conversion against lame's, --info on 100 files
against soxi, and FLAC -> WAV of a 20-minute file against flac -d. Each pair runs alternately
and the best of the rounds counts, since these machines are shared and noisy; ratios are ours
over the reference's (below 1 is leaner).

Also 300 one-second WAV files to MP3 in one run against a shell loop of lame over them (the
fixed cost each file pays in a batch).

    bench/lean.py [build-folder] [part...]     ROUNDS=9 bench/lean.py build info batch
    parts: modules libraries mp3 info batch flac (default: all)
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

build = sys.argv[1] if len(sys.argv) > 1 else "build"
parts = set(sys.argv[2:]) or {"modules", "libraries", "mp3", "info", "batch", "flac"}
convert = os.path.abspath(os.path.join(build, "bin", "vornic-convert"))
rounds = int(os.environ.get("ROUNDS", "7"))
if not os.access(convert, os.X_OK):
    sys.exit(f"lean: build first ({convert} is missing)")


def spawn(command):
    """Runs a command with its output thrown away; its wait status and resource usage."""
    devnull = os.open(os.devnull, os.O_WRONLY)
    actions = [(os.POSIX_SPAWN_DUP2, devnull, 1), (os.POSIX_SPAWN_DUP2, devnull, 2)]
    pid = os.posix_spawnp(command[0], command, os.environ, file_actions=actions)
    _, status, usage = os.wait4(pid, 0)
    os.close(devnull)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"lean: {' '.join(command)} failed")
    return usage


def run(command, memory=True):
    """(wall seconds, CPU seconds, peak KiB) of one run of the command; peak 0 unless memory."""
    start = time.perf_counter()
    # posix_spawn starts the program at once, so the CPU time is the program's alone.
    usage = spawn(command)
    wall = time.perf_counter() - start
    if not memory:
        return wall, usage.ru_utime + usage.ru_stime, 0
    # The peak memory that wait4 reports includes the memory of the process the program
    # started from (here Python's); GNU time starts it from a small one of its own.
    with tempfile.NamedTemporaryFile("r") as peak:
        spawn(["/usr/bin/time", "-f", "%M", "-o", peak.name] + command)
        memory = int(peak.read().split()[-1])
    return wall, usage.ru_utime + usage.ru_stime, memory


def best_of(ours, reference, memory=True, count=None):
    """Alternating rounds; the best wall time, CPU time and peak memory of each side."""
    best = [[float("inf")] * 3, [float("inf")] * 3]
    for _ in range(count or rounds):
        for side, command in enumerate((ours, reference)):
            best[side] = [min(a, b) for a, b in zip(best[side], run(command, memory))]
    return best


def report(label, ours, reference, what, limit=None):
    index = {"time": 0, "cpu": 1, "memory": 2}[what]
    unit, scale = ("KiB", 1) if what == "memory" else ("ms", 1000)
    o, r = ours[index] * scale, reference[index] * scale
    ratio = o / r if r else 0
    verdict = "" if limit is None else ("  ok" if ratio <= limit else f"  OVER {limit}")
    print(f"{label:<46} ours {o:9.1f} {unit}  reference {r:9.1f} {unit}  ratio {ratio:5.2f}"
          f"{verdict}")


def mapped_libraries(command):
    """The most shared libraries mapped at once while the command runs (from /proc/PID/maps)."""
    devnull = os.open(os.devnull, os.O_WRONLY)
    process = subprocess.Popen(command, stdout=devnull, stderr=devnull)
    most = 0
    while process.poll() is None:
        try:
            with open(f"/proc/{process.pid}/maps") as maps:
                names = {line.split()[-1] for line in maps
                         if ".so" in line and line.split()[-1].startswith("/")}
            most = max(most, len(names))
        except (FileNotFoundError, ProcessLookupError, IndexError):
            pass
        time.sleep(0.002)
    os.close(devnull)
    return most


work = tempfile.mkdtemp()
try:
    # The program as it ships: the build folder also holds the sample plug-in the tests load,
    # which every start there would find and load.
    shipped = os.path.join(work, "program")
    os.makedirs(os.path.join(shipped, "Plugins"))
    source = os.path.dirname(convert)
    for name in os.listdir(source):
        if name == "vornic-convert" or (name.startswith("lib") and ".so" in name):
            shutil.copy2(os.path.join(source, name), shipped)
    convert = os.path.join(shipped, "vornic-convert")
    print(f"preparing inputs; {rounds} alternating rounds per pair, best of each")
    out = os.path.join(work, "out")
    os.makedirs(out)
    # The first start after a build finds out which modules work and keeps the answer.
    run([convert, "--modules"])

    if "modules" in parts:
        # Runs of a few milliseconds: more rounds, so that the best of them is not luck.
        ours, lame = best_of([convert, "--modules"], ["lame", "--version"], count=5 * rounds)
        report("--modules vs lame --version", ours, lame, "cpu", 2.0)

    if parts & {"libraries", "mp3"}:
        wav3 = os.path.join(work, "three-minutes.wav")
        subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav3, "synth", "180",
                        "sine", "440", "vol", "0.5"], check=True)

    if "libraries" in parts:
        count = min(mapped_libraries([convert, "-q", "-t", "mp3", "-o", out, wav3])
                    for _ in range(3))
        print(f"{'shared libraries mapped, WAV -> MP3':<46} {count}"
              f"{'  ok' if count <= 30 else '  OVER 30'}")

    if "mp3" in parts:
        ours, lame = best_of([convert, "-q", "-t", "mp3", "-o", out, wav3],
                             ["lame", "--quiet", wav3, os.path.join(work, "lame.mp3")])
        report("WAV -> MP3 3 min, peak memory vs lame", ours, lame, "memory", 1.5)
        report("WAV -> MP3 3 min, time vs lame", ours, lame, "time")

    if "info" in parts:
        many = []
        for i in range(100):
            name = os.path.join(work, f"file{i:03d}.wav")
            subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", name, "synth",
                            "2", "sine", str(200 + i)], check=True)
            many.append(name)
        ours, soxi = best_of([convert, "-i"] + many, ["soxi"] + many, count=5 * rounds)
        report("-i on 100 files, peak memory vs soxi", ours, soxi, "memory", 2.0)
        report("-i on 100 files, time vs soxi", ours, soxi, "time", 1.5)
        report("-i on 100 files, CPU vs soxi", ours, soxi, "cpu")

    if "batch" in parts:
        # The same encoding on both sides (192 kbps CBR, one file at a time); lame starts once
        # per file, we once.
        folder, ours_out, lame_out = (os.path.join(work, name) for name in ("batch", "ours", "lame"))
        for name in (folder, ours_out, lame_out):
            os.makedirs(name)
        short = []
        for i in range(300):
            name = os.path.join(folder, f"short{i:03d}.wav")
            subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", name, "synth",
                            "1", "sine", str(200 + i), "vol", "0.5"], check=True)
            short.append(name)
        loop = ('for f in "$@"; do lame --quiet -b 192 "$f" "$0/$(basename "$f" .wav).mp3" '
                '|| exit 1; done')
        ours, lame = best_of([convert, "-q", "-j", "1", "-t", "mp3", "--set", "lameCBR=1",
                              "--set", "lameBitrate=192", "-o", ours_out] + short,
                             ["sh", "-c", loop, lame_out] + short, memory=False)
        report("300 x 1 s WAV -> MP3, time vs a lame loop", ours, lame, "time", 1.0)
        report("300 x 1 s WAV -> MP3, CPU vs a lame loop", ours, lame, "cpu")

    if "flac" in parts:
        wav20 = os.path.join(work, "twenty-minutes.wav")
        flac20 = os.path.join(work, "twenty-minutes.flac")
        subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav20, "synth", "1200",
                        "pinknoise", "vol", "0.3"], check=True)
        subprocess.run(["flac", "-s", "-f", "-o", flac20, wav20], check=True)
        os.remove(wav20)
        ours, flac = best_of([convert, "-q", "-t", "wav", "-o", out, flac20],
                             ["flac", "-s", "-d", "-f", "-o", os.path.join(work, "flac.wav"),
                              flac20])
        report("FLAC -> WAV 20 min, time vs flac -d", ours, flac, "time", 1.05)
        report("FLAC -> WAV 20 min, CPU vs flac -d", ours, flac, "cpu", 1.05)
finally:
    shutil.rmtree(work)
