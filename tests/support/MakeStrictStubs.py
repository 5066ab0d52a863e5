#!/usr/bin/env python3
"""Makes the strict twins of the desktop interface stubs for test doubles.

Reads domadapters/DesktopInterfaceStubs.h and writes a header in which every
stub class CXxxStubs has a twin StrictXxxStubs deriving from it whose every
stubbed operation fails the running test with its name (and still answers
E_NOTIMPL), plus StrictStubsOf<CXxxStubs>::type naming the twin (the
primary template, and UnexpectedCall, are in StackDoubles.h).

usage: MakeStrictStubs.py STUBS_HEADER OUTPUT_HEADER
"""
import re
import sys

CLASS = re.compile(r'^class (\w+) : public (\w+) \{$')
METHOD = re.compile(r'^\s*HRESULT STDMETHODCALLTYPE (\w+)\((.*)\) override \{ return E_NOTIMPL; \}$')
SECTION = re.compile(r'^\s*// (I\w+)$')


def main(source, target):
    classes = []
    current = None
    section = None
    with open(source, encoding='utf-8') as f:
        for line in f:
            line = line.rstrip('\n')
            m = CLASS.match(line)
            if m:
                current = (m.group(1), [])
                section = m.group(2)
                classes.append(current)
                continue
            m = SECTION.match(line)
            if m:
                section = m.group(1)
                continue
            m = METHOD.match(line)
            if m and current:
                current[1].append((section, m.group(1), m.group(2)))
    if not classes:
        sys.exit('no stub classes found in ' + source)
    out = [
        '// Made by tests/support/MakeStrictStubs.py from domadapters/DesktopInterfaceStubs.h',
        '// at build time; not to be edited.',
        '#pragma once',
        '',
        '#include "domadapters/DesktopInterfaceStubs.h"',
        '',
        '#include "StackDoubles.h"',
        '',
        'namespace testing_support {',
        '',
    ]
    for name, methods in classes:
        strict = 'Strict' + name[1:] if name.startswith('C') else 'Strict' + name
        out.append('class %s : public ::%s {' % (strict, name))
        out.append('public:')
        for section, method, params in methods:
            out.append('    HRESULT STDMETHODCALLTYPE %s(%s) override { return UnexpectedCall("%s::%s"); }'
                       % (method, params, section, method))
        out.append('};')
        out.append('template <>')
        out.append('struct StrictStubsOf<::%s> {' % name)
        out.append('    using type = %s;' % strict)
        out.append('};')
        out.append('')
    out.append('}  // namespace testing_support')
    with open(target, 'w', encoding='utf-8') as f:
        f.write('\n'.join(out) + '\n')


if __name__ == '__main__':
    main(sys.argv[1], sys.argv[2])
