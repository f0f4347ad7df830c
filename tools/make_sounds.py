#!/usr/bin/env python3
"""Writes the app's three short notification sounds as 16-bit mono WAV files.

Usage: tools/make_sounds.py [output folder]   (default: src/core/services/sounds)

The sounds are synthesised here, so the app ships no third-party audio:
success is a quick rising two-note chime, error two falling low notes with a
slight buzz, scanner a single short high beep.
"""
import math
import os
import struct
import sys
import wave

RATE = 22050


def tone(freq, seconds, volume=0.5, harmonics=(1.0,), attack=0.005, release=0.04):
    n = int(RATE * seconds)
    out = []
    for i in range(n):
        t = i / RATE
        env = min(1.0, t / attack) if attack > 0 else 1.0
        left = seconds - t
        if left < release:
            env *= max(0.0, left / release)
        s = 0.0
        for k, weight in enumerate(harmonics, start=1):
            s += weight * math.sin(2 * math.pi * freq * k * t)
        s /= sum(harmonics)
        out.append(volume * env * s)
    return out


def silence(seconds):
    return [0.0] * int(RATE * seconds)


def write(path, samples):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", int(max(-1.0, min(1.0, s)) * 32767)) for s in samples))


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "src", "core", "services", "sounds")
    os.makedirs(folder, exist_ok=True)
    success = tone(1046.5, 0.09, 0.45, (1.0, 0.3)) + tone(1568.0, 0.16, 0.45, (1.0, 0.3), release=0.1)
    error = tone(392.0, 0.14, 0.5, (1.0, 0.5, 0.3)) + silence(0.03) + tone(311.1, 0.22, 0.5, (1.0, 0.5, 0.3),
                                                                          release=0.12)
    scanner = tone(2700.0, 0.08, 0.35, (1.0,), attack=0.002, release=0.015)
    write(os.path.join(folder, "success.wav"), success)
    write(os.path.join(folder, "error.wav"), error)
    write(os.path.join(folder, "scanner.wav"), scanner)


if __name__ == "__main__":
    main()
