#!/usr/bin/env python3
"""The served script parses (node --check), and so does each of its parts between the first and the
last on its own, in strict mode as in the script's closure: no part ends inside a statement, so each
concern stays whole in its file. Exit code 77 (skipped) without Node.js.

    script_parses_test.py NODE JOINED_SCRIPT PARTS_DIR PART...   (PART in the order they are joined)
"""
import os
import subprocess
import sys
import tempfile

SKIPPED = 77


def parse_problem(node, path):
    result = subprocess.run([node, '--check', path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            text=True)
    return result.stdout if result.returncode else ''


def main(node, joined, parts_dir, parts):
    if not os.path.isfile(node):
        print('skipped: Node.js not found (%s)' % node)
        return SKIPPED
    failures = []
    problem = parse_problem(node, joined)
    if problem:
        failures.append('%s:\n%s' % (joined, problem))
    with tempfile.TemporaryDirectory() as tmp:
        for part in parts[1:-1]:
            with open(os.path.join(parts_dir, part), encoding='utf-8') as f:
                text = f.read()
            alone = os.path.join(tmp, part)
            # On the part's first line, so that a problem is reported at the part's own line numbers.
            with open(alone, 'w', encoding='utf-8') as f:
                f.write("'use strict'; " + text)
            problem = parse_problem(node, alone)
            if problem:
                failures.append('%s does not parse on its own:\n%s' % (part, problem))
    for failure in failures:
        print(failure)
    print('%d part(s) and the joined script checked, %d problem(s)' % (len(parts) - 2, len(failures)))
    return 1 if failures else 0


if __name__ == '__main__':
    if len(sys.argv) < 6:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]))
