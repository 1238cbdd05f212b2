#!/usr/bin/python3
"""Run the real set's scorers over every variant made by variants.py and print one table.

usage: score_all.py VARIANTS_DIR --scorers DIR --cli PATH [--variants A,B] [--jobs N] [--json FILE]

For each variant folder (photos + cases.json + masks/) it runs
  score_real.py    correction with the annotated rectangles: kestrin-cli correct {in} -o {out} {eyes}
  score_detect.py  the search (kestrin-cli detect {in}) and kestrin-cli correct --auto {in} -o {out}
and adds one colour-blind figure over score_real's kept outputs:
  glow   the eye's own light left in the pupil pixels (pupil mask less catch-light): the mean of
         g = hypot(max(0, C* - 6), max(0, L* - 35)) over them in the output, over the same in the
         input. A natural pupil (L* at most 35, chroma at most 6) scores g = 0, whatever colour
         the shine was, so red and eye-shine variants are comparable (1 = untouched, 0 best).
The scorers' detail goes to VARIANTS_DIR/NAME/{real,detect}.{txt,json}.
"""
import argparse, json, os, shlex, subprocess, sys
from concurrent.futures import ThreadPoolExecutor
import numpy as np
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from variants import ALL, srgb_to_lab  # noqa: E402


def glow(rgb):
    lab = srgb_to_lab(rgb.astype(np.float64))
    return np.hypot(np.maximum(0, np.hypot(lab[..., 1], lab[..., 2]) - 6), np.maximum(0, lab[..., 0] - 35))


def glow_figure(vdir, keep):
    cases = json.load(open(os.path.join(vdir, 'cases.json')))
    vals = []
    for p in cases['photos']:
        out = os.path.join(keep, p['file'].rsplit('.', 1)[0] + '_out.png')
        if not os.path.exists(out) or not any(e['red'] for e in p['eyes']):
            continue
        px = (np.asarray(Image.open(os.path.join(vdir, p['pupil_mask']))) > 127) & \
             ~(np.asarray(Image.open(os.path.join(vdir, p['glint_mask']))) > 127)
        if not px.any():
            continue
        gi = glow(np.asarray(Image.open(os.path.join(vdir, p['file'])).convert('RGB'))[px]).mean()
        go = glow(np.asarray(Image.open(out).convert('RGB'))[px]).mean()
        if gi > 0:
            vals.append(go / gi)
    return float(np.mean(vals)) if vals else None


def said_why(variant, scorer, p):
    # A scorer killed by the kernel (it holds whole photographs; several variants at once can run
    # the machine out of memory) leaves no output at all: say so instead of a silent '-'.
    if p.returncode < 0:
        print('%s: %s was killed by signal %d (out of memory? try fewer --jobs)'
              % (variant, scorer, -p.returncode), file=sys.stderr)
    elif p.returncode != 0 and not p.stdout:
        print('%s: %s ended with status %d: %s' % (variant, scorer, p.returncode, p.stderr.strip()[-300:]),
              file=sys.stderr)


def run_variant(v, args):
    vdir = os.path.join(args.variants_dir, v)
    cases = os.path.join(vdir, 'cases.json')
    cli = shlex.quote(args.cli)
    keep = os.path.join(vdir, 'out-rect')
    py = sys.executable
    res = {'variant': v}
    p = subprocess.run([py, os.path.join(args.scorers, 'score_real.py'), vdir, '--cases', cases,
                        '--cmd', cli + ' correct {in} -o {out} {eyes}', '--keep', keep,
                        '--json', os.path.join(vdir, 'real.json')], capture_output=True, text=True)
    open(os.path.join(vdir, 'real.txt'), 'w').write(p.stdout + p.stderr)
    said_why(v, 'score_real.py', p)
    try:
        s = json.load(open(os.path.join(vdir, 'real.json')))['summary']
        res['real'] = dict(s['mean'], outside_total=s['outside_changed_total'], failures=len(s['failures']))
    except (OSError, ValueError, KeyError):
        res['real'] = None
    res['glow'] = glow_figure(vdir, keep)
    p = subprocess.run([py, os.path.join(args.scorers, 'score_detect.py'), vdir, '--cases', cases,
                        '--detect', cli + ' detect {in}', '--correct', cli + ' correct --auto {in} -o {out}',
                        '--json', os.path.join(vdir, 'detect.json')], capture_output=True, text=True)
    open(os.path.join(vdir, 'detect.txt'), 'w').write(p.stdout + p.stderr)
    said_why(v, 'score_detect.py', p)
    try:
        d = json.load(open(os.path.join(vdir, 'detect.json')))
        res['detect'] = dict(d['summary'], failures=len(d['summary']['failures']))
        res['detect']['false_total'] = int(sum(r.get('false_rects', 0) for r in d['per_photo'].values()))
    except (OSError, ValueError, KeyError):
        res['detect'] = None
    return res


def fmt(v, f):
    return (f % v) if isinstance(v, (int, float)) and v is not None else '-'


def print_goals(rows):
    """The quality round's goals, held against the upright variant (turned and eye-shine
    versions of the same eyes): found as often (turned: within 0.02), corrected as well (glow
    within 1.2 times upright's), no false rectangle on photos without red eyes, at most 20
    pixels per photo changed by --auto away from the eyes."""
    by = {r['variant']: r for r in rows}
    up = by.get('upright')
    goals = []

    def add(what, value, goal, met):
        goals.append([what, value, goal, None if value is None else bool(met)])

    ur = (up or {}).get('detect') or {}
    ug = (up or {}).get('glow')
    for r in rows:
        d = r['detect'] or {}
        v = r['variant']
        if v != 'upright' and ur.get('recall') is not None and d.get('recall') is not None:
            slack = 0.0 if v.startswith('shine-') else 0.02
            add('recall, ' + v, d['recall'], 'upright - %.2f' % slack, d['recall'] >= ur['recall'] - slack)
        if v.startswith('shine-') and ug is not None and r['glow'] is not None:
            add('glow, ' + v, r['glow'], 'upright x 1.2', r['glow'] <= 1.2 * ug)
        add('false rectangles on photos without red eyes, ' + v, d.get('neg_false'), '0', d.get('neg_false') == 0)
        add('--auto pixels changed away from the eyes per photo, ' + v, d.get('stray_pixels'), '<= 20',
            (d.get('stray_pixels') or 0) <= 20)
    print('goals (against upright: %s)' % ('recall %.3f, glow %.3f' % (ur['recall'], ug) if ur.get('recall') is not None
                                            and ug is not None else 'not run'))
    for what, value, goal, met in goals:
        if met is False:
            print('  %-62s %8s  goal %-14s NOT MET' % (what, fmt(value, '%.3f'), goal))
    print('  %d of %d met' % (sum(1 for g in goals if g[3]), len(goals)))
    return goals


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('variants_dir')
    ap.add_argument('--scorers', required=True, help='folder with score_real.py and score_detect.py')
    ap.add_argument('--cli', required=True)
    ap.add_argument('--variants', default=','.join(ALL))
    ap.add_argument('--jobs', type=int, default=4)
    ap.add_argument('--json')
    args = ap.parse_args()
    names = [v for v in args.variants.split(',') if os.path.exists(os.path.join(args.variants_dir, v, 'cases.json'))]
    if not names:
        sys.exit('score_all.py: no variant folders in %s (run variants.py first)' % args.variants_dir)
    with ThreadPoolExecutor(args.jobs) as pool:
        rows = list(pool.map(lambda v: run_variant(v, args), names))
    print('search and --auto (score_detect.py)            | correction with the annotated rectangles (score_real.py)')
    hdr = '%-13s %6s %6s %6s %7s %7s %6s | %6s %6s %5s %6s %6s %6s %6s %7s %4s' % (
        'variant', 'recall', 'false', 'negF', 'a.resid', 'a.chrom', 'stray',
        'resid', 'glow', 'L*', 'chroma', 'collat', 'glintL', 'negdE', 'outside', 'fail')
    print(hdr)
    for r in rows:
        d, s = r['detect'] or {}, r['real'] or {}
        fails = (d.get('failures') or 0) + (s.get('failures') or 0)
        print('%-13s %6s %6s %6s %7s %7s %6s | %6s %6s %5s %6s %6s %6s %6s %7s %4d' % (
            r['variant'], fmt(d.get('recall'), '%.3f'), fmt(d.get('false_rects'), '%.2f'), fmt(d.get('neg_false'), '%.2f'),
            fmt(d.get('residual_red'), '%.3f'), fmt(d.get('pupil_chroma'), '%.1f'), fmt(d.get('stray_pixels'), '%.0f'),
            fmt(s.get('residual_red'), '%.3f'), fmt(r['glow'], '%.3f'), fmt(s.get('pupil_L'), '%.1f'),
            fmt(s.get('pupil_chroma'), '%.1f'), fmt(s.get('collateral_dE'), '%.2f'), fmt(s.get('glint_dL'), '%.2f'),
            fmt(s.get('negative_dE'), '%.2f'), fmt(s.get('outside_total'), '%d'), fails))
    print('recall: red pupils found; false: rectangles finding none per photo with red eyes; negF: the same on '
          'photos without; a.*: correct --auto; stray: pixels changed (dE > 2) outside every eye rectangle '
          'per photo; resid: redness left (meaningless on eye-shine); glow: any colour or brightness left '
          'beyond a natural pupil (see --help); outside: total pixels changed outside the rectangles')
    goals = print_goals(rows)
    if args.json:
        json.dump({'variants': rows, 'goals': goals}, open(args.json, 'w'), indent=1)
    return 0 if all(r['real'] and r['detect'] and not r['real']['failures'] and not r['detect']['failures']
                    and not r['real']['outside_total'] for r in rows) else 1


if __name__ == '__main__':
    sys.exit(main())
