#!/usr/bin/env python3
"""Checks the manual page and the bash completion the build wrote against
the tool's own help:

    check_docs.py KELVORA COMPLETION [MANPAGE]

Every option of every command must be offered by the completion for that
command, and must start an entry of its own in that command's section of
the manual page (a tag after .TP), never run into another option's text;
--codepage must complete every code page the help names.
"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from man_help import join_wrapped  # noqa: E402

OPTION = re.compile(r"^\s+(-\S+)")
CODE_PAGES = re.compile(r"^Code pages \(--codepage\): ([^;]*);")


def commands_and_options(help_text):
    commands, current, pages = {}, None, []
    for line in join_wrapped(help_text.splitlines()):
        if re.match(r"^[a-z][a-z0-9-]*$", line):
            current = commands.setdefault(line, [])
        elif current is not None and OPTION.match(line) and not line.startswith("  " * 4 + " "):
            current.extend(n for n in OPTION.match(line).group(1).split(",") if n.startswith("-"))
        found = CODE_PAGES.match(line)
        if found:
            pages = found.group(1).split(", ")
    return commands, pages


def roff(name):
    return name.replace("-", "\\-")


def main():
    tool, completion = sys.argv[1], sys.argv[2]
    manpage = sys.argv[3] if len(sys.argv) > 3 else None
    help_text = subprocess.run([tool, "--help-all"], check=True, capture_output=True,
                               text=True).stdout
    commands, pages = commands_and_options(help_text)
    problems = []
    if not commands or not pages:
        problems.append("no commands or no code pages in the help")
    script = open(completion, encoding="utf-8").read()
    for command, options in commands.items():
        line = re.search(rf"^    {command}\) options='([^']*)'", script, re.M)
        offered = line.group(1).split() if line else []
        problems += [f"completion of {command} lacks {o}" for o in options if o not in offered]
    choices = re.search(r"--codepage\) COMPREPLY=\(\$\(compgen -W '([^']*)'", script)
    missing = set(pages) - set(choices.group(1).split() if choices else [])
    if missing:
        problems.append(f"completion of --codepage lacks {sorted(missing)}")
    if manpage:
        text = open(manpage, encoding="utf-8").read()
        sections = re.split(r'^\.SS "kelvora ', text, flags=re.M)[1:]
        for command, options in commands.items():
            section = next((s for s in sections if s.startswith(command + " ")), "")
            lines = section.splitlines()
            tags = [lines[i + 1] for i, l in enumerate(lines[:-1]) if l == ".TP"]
            for option in options:
                pattern = re.compile(rf"(^|[ ,]|\\fB){re.escape(roff(option))}(\\fR)?([ ,]|$)")
                if not any(pattern.search(tag) for tag in tags):
                    problems.append(f"manual page: {option} of {command} has no entry of its own")
    for p in problems:
        print("FAIL:", p)
    if problems:
        sys.exit(1)
    print(f"ok: {sum(map(len, commands.values()))} options of {len(commands)} commands")


if __name__ == "__main__":
    main()
