#!/usr/bin/python3
"""The scorer's figures move the right way: checked on made-up results of generated cases, so a
broken metric cannot make a worse correction look better."""

import os
import sys
import tempfile
import unittest
from pathlib import Path

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen    # noqa: E402
import score  # noqa: E402


def inside_rects(truth, shape):
    m = np.zeros(shape[:2], bool)
    for r in truth["rects"] + truth["normal_rects"]:
        y0, y1, x0, x1 = score.clip_rect(r, *shape[:2])
        m[y0:y1, x0:x1] = True
    return m


def proposal(pupil):
    """The rectangle a good search proposes: three diameters, centred on the pupil."""
    cx, cy, r = pupil
    return [int(round(cx - 3 * r)), int(round(cy - 3 * r)), int(round(6 * r)), int(round(6 * r))]


class ScorerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="kestrin-rq-selftest-")
        cls.cases = {}
        for kind, index in (("glint_on", 0), ("large", 1), ("single", 0), ("mouth", 1),
                             ("normal_blue", 0)):
            name = gen.write_case((kind, 3, index, cls.tmp.name))
            cls.cases[kind] = score.load_case(Path(cls.tmp.name) / name)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_perfect_correction_scores_near_zero(self):
        truth, a = self.cases["glint_on"]
        out = np.where(inside_rects(truth, a["input"].shape)[..., None], a["natural"], a["input"])
        res = score.measure(truth, a, out, None)
        self.assertLess(res["resid"], 0.1)
        self.assertLess(res["rect_dE"], 1e-9)
        self.assertGreater(res["base_dE"], 3.0)
        self.assertLess(res["collat_dE"], 0.5)
        self.assertEqual(res["outside"], 0)

    def test_untouched_photograph_keeps_all_its_red(self):
        truth, a = self.cases["glint_on"]
        res = score.measure(truth, a, a["input"].copy(), None)
        self.assertAlmostEqual(res["resid"], 1.0)
        self.assertAlmostEqual(res["rect_dE"], res["base_dE"])
        self.assertEqual(res["collat_dE"], 0.0)
        self.assertEqual(res["glint_dL"], 0.0)

    def test_catch_light_kept_or_lost(self):
        truth, a = self.cases["large"]
        inside = inside_rects(truth, a["input"].shape)
        natural = np.where(inside[..., None], a["natural"], a["input"])
        # the natural eye's catch-lights are those of the input, less the red their rim picks up
        self.assertLess(abs(score.measure(truth, a, natural, None)["glint_dL"]), 1.5)
        dark = np.where(inside[..., None] & (a["pupil"] > 0)[..., None], 20, a["input"]).astype(np.uint8)
        self.assertLess(score.measure(truth, a, dark, None)["glint_dL"], -30.0)

    def test_darkening_the_whole_rectangle_is_charged(self):
        truth, a = self.cases["single"]
        inside = inside_rects(truth, a["input"].shape)
        out = np.where(inside[..., None], (a["input"] * 0.6).astype(np.uint8), a["input"])
        res = score.measure(truth, a, out, None)
        self.assertGreater(res["collat_dE"], 5.0)
        self.assertGreater(res["iris_dE"], 2.0)
        self.assertGreater(res["normal_dE"], 5.0)
        untouched = score.measure(truth, a, a["input"].copy(), None)
        self.assertEqual(untouched["normal_dE"], 0.0)

    def test_a_change_outside_the_rectangles_is_counted(self):
        truth, a = self.cases["normal_blue"]
        out = a["input"].copy()
        ys, xs = np.nonzero(~inside_rects(truth, out.shape))
        out[ys[0], xs[0]] ^= 1
        self.assertEqual(score.measure(truth, a, out, None)["outside"], 1)

    def test_search_recall_and_false_rectangles(self):
        truth, a = self.cases["glint_on"]
        good = [proposal(p) for p in truth["red_pupils"]]
        res = score.measure(truth, a, None, good)
        self.assertEqual((res["found"], res["false"]), (len(good), 0))
        # a duplicate, a rectangle too large to point at a pupil, and one missed pupil
        huge = [int(truth["red_pupils"][0][0]) - 400, int(truth["red_pupils"][0][1]) - 400, 800, 800]
        res = score.measure(truth, a, None, good[:1] + good[:1] + [huge])
        self.assertEqual(res["found"], 1)
        self.assertEqual(res["false"], 2)
        self.assertEqual(res["false_on"]["red_eye"], 1)

    def test_a_rectangle_on_the_mouth_is_charged_to_the_mouth(self):
        truth, a = self.cases["mouth"]
        self.assertEqual(truth["red_pupils"], [])
        ys, xs = np.nonzero(a["labels"] == gen.LABELS["mouth"])
        rect = [int(xs.min()), int(ys.min()), int(xs.max() - xs.min() + 1), int(ys.max() - ys.min() + 1)]
        eye = proposal(truth["normal_pupils"][0])
        res = score.measure(truth, a, None, [rect, eye])
        self.assertEqual(res["false_on"]["mouth"], 1)
        self.assertEqual(res["false_on"]["normal_eye"], 1)
        self.assertEqual(res["found"], 0)

    def test_same_seed_same_pictures(self):
        _, first, *_ = gen.generate("pink", 5, 2)
        _, again, *_ = gen.generate("pink", 5, 2)
        _, other, *_ = gen.generate("pink", 6, 2)
        self.assertTrue(np.array_equal(first, again))
        self.assertFalse(first.shape == other.shape and np.array_equal(first, other))


if __name__ == "__main__":
    unittest.main(verbosity=1)
