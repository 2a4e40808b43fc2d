"""The shared side of the analysis scripts (vcf-check, position): the games of
a match's games.sgf, and an engine started over pipes that sets a position up
with START and BOARD and thinks over it for one turn. Not a manager: no clock
is kept, and a reply the protocol does not expect ends the script with the
engine's own words."""
import re
import subprocess
import sys


def sgf_games(text):
    """The games of a games.sgf in file order: the game's own text, its board
    size (None without SZ) and its stones as (x, y) pairs, black first."""
    for game in text.split("(;")[1:]:
        size = re.search(r"SZ\[(\d+)\]", game)
        moves = [(ord(a) - 97, ord(b) - 97) for a, b in re.findall(r";[BW]\[([a-z])([a-z])\]", game)]
        yield game, int(size.group(1)) if size else None, moves


class Engine:
    def __init__(self, path, turn_ms, show_info=False):
        self.path = path
        self.proc = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True, bufsize=1)
        self.send(f"INFO timeout_turn {turn_ms}")
        self.send("INFO timeout_match 1000000000")
        self.send("INFO time_left 1000000000")
        if show_info:
            self.send("YXSHOWINFO")

    def send(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def read(self):
        line = self.proc.stdout.readline()
        if not line:
            sys.exit(f"{self.path} ended unexpectedly")
        return line.strip()

    def think(self, size, moves):
        """Puts moves (x, y pairs, black first) on a size x size board and lets
        the side to move think: returns its report lines ("MESSAGE dep ...")
        and its move."""
        self.send(f"START {size}")
        while (reply := self.read()) != "OK":
            if reply.startswith("ERROR"):
                sys.exit(f"{self.path}: {reply}")
        self.send("BOARD")
        n = len(moves)
        for i, (x, y) in enumerate(moves):
            self.send(f"{x},{y},{1 if (n - i) % 2 == 0 else 2}")  # 1: the side to move
        self.send("DONE")
        reports = []
        while True:
            line = self.read()
            if line.startswith("MESSAGE dep"):
                reports.append(line)
            elif re.fullmatch(r"\d+,\d+", line):
                return reports, line
            elif line.startswith("ERROR"):
                sys.exit(f"{self.path}: {line}")

    def close(self):
        self.send("END")
        self.proc.wait(timeout=10)
