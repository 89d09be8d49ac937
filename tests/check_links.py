#!/usr/bin/env python3
"""Checks that every relative link of the given Markdown documents resolves inside a tree: the
file or folder exists there, and an anchor (#name) names a heading of the Markdown file it points
to, as the usual renderers make them (lower case, punctuation dropped, blanks as hyphens).
Links with a scheme (https:, mailto:) are left alone.

    check_links.py ROOT DOCUMENT...      (documents relative to ROOT)
"""
import os
import re
import sys

# [text](target) or [text](target "title"), read after code spans are taken out of the line
# (a link's text may be one; a link inside one is not a link).
LINK = re.compile(r'\[[^\[\]]*\]\(([^()\s]+)(?:\s+"[^"]*")?\)')
CODE_SPAN = re.compile(r'`[^`]*`')
HEADING = re.compile(r'^#{1,6}\s+(.*?)\s*#*\s*$')
FENCE = re.compile(r'^\s*(```|~~~)')


def prose_lines(text):
    """The lines outside fenced code blocks, where a link is a link."""
    fenced = False
    for line in text.splitlines():
        if FENCE.match(line):
            fenced = not fenced
        elif not fenced:
            yield line


def anchors(path):
    names = set()
    with open(path, encoding='utf-8') as f:
        for line in prose_lines(f.read()):
            match = HEADING.match(line)
            if match:
                title = re.sub(r'[^\w\- ]', '', match.group(1).lower())
                names.add(title.replace(' ', '-'))
    return names


def broken_links(root, document):
    root = os.path.realpath(root)
    path = os.path.join(root, document)
    with open(path, encoding='utf-8') as f:
        text = f.read()
    for line in prose_lines(text):
        for target in LINK.findall(CODE_SPAN.sub('', line)):
            if re.match(r'[a-zA-Z][a-zA-Z0-9+.-]*:', target):
                continue
            file_part, _, anchor = target.partition('#')
            resolved = os.path.realpath(
                os.path.join(os.path.dirname(path), file_part)) if file_part else path
            if not (resolved == root or resolved.startswith(root + os.sep)):
                yield '%s: %s leads out of the tree' % (document, target)
            elif not os.path.exists(resolved):
                yield '%s: %s does not exist' % (document, target)
            elif anchor and resolved.endswith('.md') and anchor not in anchors(resolved):
                yield '%s: %s names no heading of %s' % (document, target,
                                                         os.path.relpath(resolved, root))


def main(root, documents):
    problems = [problem for document in documents for problem in broken_links(root, document)]
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == '__main__':
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2:]))
