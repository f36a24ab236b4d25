#!/usr/bin/env python3
# The Python peer of the local command lines: the work the program does for a command file of
# STR_UPPERCASE(text) and @x=@result lines, written plainly. For each command: the text
# upper-cased and kept, its CMD line appended to Commands.log and flushed, and two stamped lines
# of the program log (the command, then its name and result) through a buffered file, as the
# program caches its log. Usage: locallines_peer.py FOLDER (reads FOLDER/Tessmar.tsc, writes beside it).
import os
import sys
import time


def stamp(now, last):
    ms = int(now * 1000) % 1000
    return '%s %03d %05d ' % (time.strftime('%Y%m%d %H%M%S', time.localtime(now)), ms,
                              int((now - last) * 1000))


def main():
    folder = sys.argv[1]
    with open(os.path.join(folder, 'Tessmar.tsc'), encoding='cp1250', newline='') as f:
        lines = f.read().split('\r\n')
    variables = {}
    cmd_log = open(os.path.join(folder, 'peer-Commands.log'), 'a', encoding='cp1250', newline='')
    log = open(os.path.join(folder, 'peer-tessmar.log'), 'a', encoding='cp1250', newline='')
    last = time.time()
    for line in lines:
        if not line:
            continue
        if line.startswith('@'):
            target, _, source = line.partition('=')
            shown, name = line, target
            variables[target[1:]] = variables.get(source[1:], '') if source.startswith('@') \
                else source
        else:
            call, _, rest = line.partition('(')
            argument = rest[:-1] if rest.endswith(')') else rest
            shown, name = call + '=' + argument, call.partition('_')[2] or call
            variables['result'] = argument.upper()
        cmd_log.write('CMD;00000;' + shown + ';OK\r\n')
        cmd_log.flush()
        for text in (shown, name + ': OK'):
            now = time.time()
            log.write(stamp(now, last) + 'TTessmarProc:00000:' + text + '\r\n')
            last = now
    cmd_log.close()
    log.close()


if __name__ == '__main__':
    main()
