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
                             ("normal_blue", 0), ("shine_green", 0), ("shine_white", 1),
                             ("no_face", 0), ("earring", 1), ("border", 0), ("typical", 2),
                             ("no_white", 0), ("turned_magenta", 1), ("far_group", 0)):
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

    def test_catch_light_halo_kept_or_lost(self):
        truth, a = self.cases["large"]
        inside = inside_rects(truth, a["input"].shape)
        natural = score.measure(truth, a, np.where(inside[..., None], a["natural"], a["input"]), None)
        self.assertAlmostEqual(natural["halo_dL"], 0.0)
        # the halo's own pixels darkened as the pupil is (its core kept): the soft edge is lost
        halo = inside & (a["glint"] >= score.HALO_LOW) & (a["glint"] <= 200)
        self.assertTrue(halo.any())
        dark = np.where(halo[..., None], 20, a["natural"]).astype(np.uint8)
        res = score.measure(truth, a, np.where(inside[..., None], dark, a["input"]), None)
        self.assertLess(res["halo_dL"], -10.0)
        self.assertLess(res["halo_worst"], -10.0)
        self.assertLess(abs(res["glint_dL"]), 1.5)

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

    def test_eye_shine_residual_is_its_glow(self):
        for kind in ("shine_green", "shine_white"):
            truth, a = self.cases[kind]
            self.assertTrue(all(c != "red" for c in truth["pupil_colours"]))
            inside = inside_rects(truth, a["input"].shape)
            untouched = score.measure(truth, a, a["input"].copy(), None)
            self.assertAlmostEqual(untouched["resid"], 1.0, msg=kind)
            self.assertGreater(untouched["chroma"] if kind == "shine_green" else untouched["rect_dE"], 8, msg=kind)
            perfect = score.measure(truth, a, np.where(inside[..., None], a["natural"], a["input"]), None)
            self.assertLess(perfect["resid"], 0.1, msg=kind)
            self.assertLess(perfect["chroma_max"], 10, msg=kind)
            # taking the red away, as a red-only fix does, leaves the shine where it was
            no_red = a["input"].copy()
            no_red[..., 0] = np.minimum(no_red[..., 0], np.maximum(no_red[..., 1], no_red[..., 2]))
            self.assertGreater(score.measure(truth, a, np.where(inside[..., None], no_red, a["input"]), None)["resid"],
                               0.7, msg=kind)

    def test_a_glowing_pupil_is_a_pupil_to_find(self):
        truth, a = self.cases["shine_green"]
        res = score.measure(truth, a, None, [proposal(p) for p in truth["red_pupils"]])
        self.assertEqual((res["found"], res["false"]), (2, 0))

    def test_a_pupil_cut_by_the_border_is_found_by_a_clipped_rectangle(self):
        truth, a = self.cases["border"]
        h, w = a["input"].shape[:2]
        cut = [p for p in truth["red_pupils"] if p[0] - p[2] < 0 or p[0] + p[2] > w]
        self.assertTrue(cut)
        rects = []
        for p in truth["red_pupils"]:
            x, y, rw, rh = proposal(p)
            x0, x1 = max(0, x), min(w, x + rw)
            rects.append([x0, y, x1 - x0, rh])
        self.assertEqual(score.measure(truth, a, None, rects)["found"], len(truth["red_pupils"]))

    def test_distractors_are_charged_to_what_they_are(self):
        for kind, label in (("earring", "earring"), ("no_face", "object")):
            truth, a = self.cases[kind]
            self.assertEqual(truth["red_pupils"], [])
            ys, xs = np.nonzero(a["labels"] == gen.LABELS[label])
            cx, cy = int(np.median(xs)), int(np.median(ys))
            res = score.measure(truth, a, None, [[cx - 4, cy - 4, 8, 8]])
            self.assertEqual(res["false_on"][label], 1, msg=kind)
        self.assertEqual(self.cases["no_face"][0]["normal_pupils"], [])

    def test_auto_correction_away_from_the_eyes(self):
        truth, a = self.cases["typical"]
        inp = a["input"]
        res = score.measure(truth, a, None, None, inp.copy())
        self.assertEqual((res["a_away"], res["a_changed"], res["a_blob"]), (0, 0, 0.0))
        self.assertAlmostEqual(res["a_resid"], 1.0)
        # the red pupils made natural: nothing away from them, no area much beyond a pupil
        near = a["redeye"] > 0
        fixed = np.where(near[..., None], a["natural"], inp)
        res = score.measure(truth, a, None, None, fixed)
        self.assertEqual(res["a_away"], 0)
        self.assertLess(res["a_resid"], 0.1)
        self.assertLess(res["a_blob"], 1.5)
        # a dark disc painted far from every eye: each of its pixels is away, and it is one area
        h, w = inp.shape[:2]
        far = max(((x, y) for x in range(0, w - 30, 10) for y in range(0, h - 30, 10)),
                  key=lambda q: min(np.hypot(q[0] + 15 - p[0], q[1] + 15 - p[1]) for p in truth["red_pupils"]))
        painted = fixed.copy()
        painted[far[1]:far[1] + 30, far[0]:far[0] + 30] = 12
        res = score.measure(truth, a, None, None, painted)
        self.assertEqual(res["a_away"], 900)
        self.assertAlmostEqual(res["a_blob"], 900 / (np.pi * max(p[2] for p in truth["red_pupils"]) ** 2))
        self.assertAlmostEqual(res["a_blob_eye"], 900 / (np.pi * truth["iris_radius"] ** 2))

    def test_auto_on_a_picture_without_red_eyes_must_change_nothing(self):
        truth, a = self.cases["no_face"]
        res = score.measure(truth, a, None, None, a["input"].copy())
        self.assertTrue(res["a_negative"])
        self.assertEqual(res["a_changed"], 0)
        out = a["input"].copy()
        out[5, 5] ^= 4
        res = score.measure(truth, a, None, None, out)
        self.assertEqual((res["a_changed"], res["a_away"]), (1, 1))
        kinds, overall = score.summarise({"no_face_00": res})
        self.assertEqual((overall["a_neg"], overall["a_neg_changed"]), (1, 1))

    def made_up_run(self, damage=False):
        """Every selftest case run by a made-up tool: a perfect one, or one that also frames the
        earring and paints a dark square on the empty room under --auto."""
        cases = {}
        for kind, (truth, a) in self.cases.items():
            inside = inside_rects(truth, a["input"].shape)
            out = np.where(inside[..., None], a["natural"], a["input"])
            auto = np.where((a["redeye"] > 0)[..., None], a["natural"], a["input"])
            rects = [proposal(p) for p in truth["red_pupils"]]
            if damage and kind == "earring":
                ys, xs = np.nonzero(a["labels"] == gen.LABELS["earring"])
                rects.append([int(np.median(xs)) - 4, int(np.median(ys)) - 4, 8, 8])
            if damage and kind == "no_face":
                auto = auto.copy()
                auto[10:40, 10:40] = 12
            cases[kind] = score.measure(truth, a, out if truth["rects"] or truth["normal_rects"] else None,
                                        rects, auto)
        kinds, overall = score.summarise(cases)
        return {what: met for what, _, _, met in score.targets(cases, kinds, overall)}

    def test_goals_met_by_a_perfect_tool_and_missed_by_a_damaged_one(self):
        good = self.made_up_run()
        for what in ("recall, upright kinds", "recall, shine_green", "false rectangles per case",
                     "false rectangles, cases without a red pupil", "--auto: cases without a red pupil changed",
                     "--auto: most pixels changed away from the red pupils in a case"):
            self.assertTrue(good[what], msg=what)
        bad = self.made_up_run(damage=True)
        for what in ("false rectangles, cases without a red pupil", "--auto: cases without a red pupil changed",
                     "--auto: most pixels changed away from the red pupils in a case",
                     "--auto: largest changed area, in eyes"):
            self.assertFalse(bad[what], msg=what)
        self.assertFalse(bad["false rectangles on look-alikes"])

    def test_turned_kinds_are_held_apart_from_the_upright_ones(self):
        # a search blind to turned faces keeps its upright recall and misses the turned goals;
        # the same blindness to an upright kind costs the upright recall
        def met(missed):
            cases = {}
            for kind, (truth, a) in self.cases.items():
                rects = [] if kind in missed else [proposal(p) for p in truth["red_pupils"]]
                cases[kind] = score.measure(truth, a, None, rects)
            kinds, overall = score.summarise(cases)
            return {what: m for what, _, _, m in score.targets(cases, kinds, overall)}
        turned = met({"turned_magenta", "far_group"})
        self.assertTrue(turned["recall, upright kinds"])
        self.assertFalse(turned["recall, turned_magenta"])
        self.assertFalse(turned["recall, far_group"])
        self.assertFalse(met({"no_white"})["recall, upright kinds"])

    def test_no_white_eyes_show_little_white_near_the_pupil(self):
        # what the kind is for: a narrowed, lid-hugged or far child's eye shows under a third of
        # the white a typical eye shows within four pupil radii, its iris ending at the lids
        typical = self.cases["typical"][0]["sclera_4r"]
        for index in range(3):     # narrow, close lids, far child
            p, *_ = gen.generate("no_white", 3, index)
            self.assertEqual(p.opening, ["narrow", "close_lids", "far_child"][index])
            self.assertLess(max(e.sclera_4r for e in p.eyes), min(typical) / 3, msg=p.opening)

    def test_a_group_holds_every_face_s_pupils(self):
        truth, a = self.cases["far_group"]
        self.assertGreaterEqual(len(truth["faces"]), 3)
        self.assertEqual(len(truth["red_pupils"]) + len(truth["normal_pupils"]), 2 * len(truth["faces"]))
        self.assertTrue(all(2.4 < p[2] < 4.2 for p in truth["red_pupils"] + truth["normal_pupils"]))
        for rect, pupil in zip(truth["rects"], truth["red_pupils"]):
            self.assertTrue(score.holds(rect, pupil), msg=str(pupil))
            # no face or eye drawn over another's pupil
            self.assertGreater(a["pupil"][int(pupil[1]), int(pupil[0])], 127, msg=str(pupil))
        res = score.measure(truth, a, None, [proposal(p) for p in truth["red_pupils"]])
        self.assertEqual((res["found"], res["false"]), (len(truth["red_pupils"]), 0))

    def test_new_kinds_come_after_the_earlier_ones(self):
        # a kind's index seeds its cases: a kind put in among the earlier ones would change
        # every picture after it
        first = (gen.RED_KINDS + gen.NORMAL_KINDS + gen.DISTRACTOR_KINDS)
        self.assertEqual(gen.KINDS[:len(first)], first)
        self.assertEqual(len(first), 26)

    def test_same_seed_same_pictures(self):
        _, first, *_ = gen.generate("pink", 5, 2)
        _, again, *_ = gen.generate("pink", 5, 2)
        _, other, *_ = gen.generate("pink", 6, 2)
        self.assertTrue(np.array_equal(first, again))
        self.assertFalse(first.shape == other.shape and np.array_equal(first, other))
        for kind in ("hair", "no_face", "animal"):
            _, x, *_ = gen.generate(kind, 5, 1)
            _, y, *_ = gen.generate(kind, 5, 1)
            self.assertTrue(np.array_equal(x, y), msg=kind)


if __name__ == "__main__":
    unittest.main(verbosity=1)
