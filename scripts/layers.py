#!/usr/bin/env python3
"""The layer order of ARCHITECTURE.md, and a check that no include runs up it.

  python3 scripts/layers.py list     prints the layer folders, top first, one per line
  python3 scripts/layers.py check    exits 1, naming each include that runs up the order
                                     or names a folder the order does not list

The order is the numbered list under "## Layers" in ARCHITECTURE.md: a folder may
include only folders listed below it. Run from anywhere; it reads the project it lives in.
"""
import re
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
NOT_LAYERS = {'tests', 'bench', 'scripts', 'packaging', 'cmake', 'demo'}


def layer_order():
    text = (ROOT / 'ARCHITECTURE.md').read_text(encoding='utf-8')
    section = text.split('## Layers', 1)[1].split('\n## ', 1)[0]
    return re.findall(r'^\d+\. `([a-z_]+)/`', section, re.M)


def check():
    order = layer_order()
    rank = {name: i for i, name in enumerate(order)}
    faults = []
    folders = sorted(p.name for p in ROOT.iterdir()
                     if p.is_dir() and not p.name.startswith(('.', 'build')) and p.name not in NOT_LAYERS)
    for folder in folders:
        if folder not in rank:
            faults.append(f'{folder}/: a folder of code that ARCHITECTURE.md does not list in its layers')
    for folder in order:
        for src in sorted((ROOT / folder).glob('*')):
            if src.suffix not in ('.cpp', '.h', '.in'):
                continue
            lines = src.read_text(encoding='utf-8', errors='replace').splitlines()
            for number, line in enumerate(lines, 1):
                m = re.match(r'\s*#\s*include\s+"([^/"]+)/', line)
                if not m or m.group(1) == folder:
                    continue
                target = m.group(1)
                where = f'{src.relative_to(ROOT)}:{number}'
                if target not in rank:
                    faults.append(f'{where}: includes {target}/, which is not a layer')
                elif rank[target] < rank[folder]:
                    faults.append(f'{where}: {folder}/ includes {target}/, a layer above it')
    for fault in faults:
        print(fault)
    if faults:
        print(f'layers: {len(faults)} include(s) against the order of ARCHITECTURE.md', file=sys.stderr)
        return 1
    print(f'layers: {len(order)} folders, every include runs down the order')
    return 0


if __name__ == '__main__':
    what = sys.argv[1] if len(sys.argv) > 1 else 'check'
    if what == 'list':
        print('\n'.join(layer_order()))
        sys.exit(0)
    sys.exit(check())
