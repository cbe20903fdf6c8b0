#!/usr/bin/env python3
"""The help of kelvora laid out for help2man, which runs this script in its
place:

    KELVORA_TOOL=path/to/kelvora help2man --help-option=--help-all ... man_help.py

--version is passed through; --help-all's sub-command blocks become one
section per command ("kelvora extract [OPTIONS] CD [PATH...]:") with its
arguments and options as a table, after a table of the commands.
"""
import os
import re
import subprocess
import sys


def run(tool, option):
    return subprocess.run([tool, option], check=True, capture_output=True, text=True).stdout


# An option's names and the notes CLI11 puts after them ("--overwrite
# Excludes: --skip-existing --rename"), its help on a line of its own when
# they are long.  A value may name its choices ("TEXT:{sha256,sha512}") and
# repeat ("...").
NAMES_ONLY = re.compile(r"^(\s+)(-\S+(?: [A-Z][A-Z_]*(?::\{[a-z0-9,_-]*\}|:[A-Z]+ in \[[^\]]*\])?(?: \.\.\.)?)?)"
                        r"((?: (?:Needs|Excludes): (?:-\S+ ?)+)?)$")


def join_wrapped(lines):
    """Each option on one line, "  names  help (not with ...)", whatever CLI11
    wrapped: help2man and the completion read one line per option."""
    out = []
    for line in lines:
        previous = NAMES_ONLY.match(out[-1]) if out else None
        if previous and line.startswith(previous.group(1) + "    ") and line.strip():
            indent, names, notes = previous.groups()
            words = notes.split()
            extra = ""
            if words:
                kind = "not with" if words[0] == "Excludes:" else "needs"
                extra = f" ({kind} {', '.join(w for w in words[1:] if w.startswith('-'))})"
            out[-1] = f"{indent}{names}  {line.strip()}{extra}"
            continue
        out.append(line)
    return out


def relayout(text):
    head, commands, tail = [], [], []
    part = head
    current = None
    for line in join_wrapped(text.splitlines()):
        if line == "Subcommands:":
            part = commands
            continue
        if part is commands:
            if re.match(r"^[a-z][a-z0-9-]*$", line):
                current = {"name": line, "about": "", "positionals": [], "options": []}
                commands.append(current)
                continue
            if line and not line.startswith(" "):
                part = tail
            elif current is not None:
                stripped = line.strip()
                if stripped in ("Positionals:", "Options:"):
                    current["block"] = stripped
                elif line.startswith("    ") and stripped:
                    key = "positionals" if current.get("block") == "Positionals:" else "options"
                    current[key].append(stripped)
                elif stripped and not current["about"]:
                    current["about"] = stripped
                continue
        if part is tail or part is head:
            part.append(line)

    out = list(head)
    while out and not out[-1]:
        out.pop()
    out += ["", "Commands:"]
    for c in commands:
        out.append(f"  {c['name']:<12}{c['about']}")
    for c in commands:
        args = []
        for p in c["positionals"]:
            words = p.split()
            name = words[0]
            many = "..." in words[:4]
            required = "REQUIRED" in words[:4]
            shown = name + ("..." if many else "")
            args.append(shown if required else f"[{shown}]")
        out += ["", f"kelvora {c['name']} [OPTIONS] {' '.join(args)}:".replace("  ", " "),
                f"  {c['about']}.", ""]
        for entry in c["positionals"]:
            out.append("  " + re.sub(r"^(\S+)(?: TEXT)?(?: \.\.\.)?(?: REQUIRED)?", r"\1", entry))
        for entry in c["options"]:
            out.append("  " + entry)
    out.append("")
    out += tail
    return "\n".join(out).rstrip() + "\n"


def main():
    tool = os.environ["KELVORA_TOOL"]
    option = sys.argv[1] if len(sys.argv) > 1 else "--help-all"
    if option == "--version":
        sys.stdout.write(run(tool, "--version"))
    else:
        sys.stdout.write(relayout(run(tool, "--help-all")))


if __name__ == "__main__":
    main()
