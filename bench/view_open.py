#!/usr/bin/env python3
"""How long the page of `zepgraph view` takes to open in headless Chromium, and how long a frame
takes while panning, for generated models of the given sizes.

    bench/view_open.py ZEPGRAPH [NODES ...]      (default 10000 100000; edges twice the nodes)

Opening is the time from the start of the navigation to the end of the first drawn frame
(performance.now() in the page when its first frame is done); each size is opened three times
and the median is printed.
"""
import os
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "tools"))
import devtools  # noqa: E402

PAN = """(() => {
  const times = [];
  for (let i = 0; i < 30; ++i) { zepView.panBy(17, 9); times.push(zepView.state().drawn.ms); }
  times.sort((a, b) => a - b);
  return times[15];
})()"""


def main():
    program = sys.argv[1]
    sizes = [int(n) for n in sys.argv[2:]] or [10000, 100000]
    config = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples", "config")
    with tempfile.TemporaryDirectory() as work, devtools.Browser.start() as browser:
        print(f"{'nodes':>8} {'page MB':>8} {'open ms':>8} {'frame ms (overview)':>20} {'frame ms (detail)':>18}")
        for nodes in sizes:
            model = os.path.join(work, str(nodes), "model.graphml")
            os.makedirs(os.path.dirname(model))
            page_file = os.path.join(work, f"{nodes}.html")
            subprocess.run([program, "-q", "--config", config, "generate", "-o", model, "--nodes", str(nodes),
                            "--edges", str(2 * nodes)], check=True, stdout=subprocess.DEVNULL)
            subprocess.run([program, "-q", "--config", config, "view", model, "-o", page_file], check=True,
                           stdout=subprocess.DEVNULL)
            opened = []
            for _ in range(3):
                page = browser.new_page(1400, 900)
                page.open("file://" + page_file, timeout=300)
                opened.append(page.wait_for("window.zepView && zepView.ready && zepView.openedMs", timeout=300))
            overview = page.evaluate(PAN)
            page.evaluate("zepView.zoomBy(40)")
            detail = page.evaluate(PAN)
            size = os.path.getsize(page_file) / 1e6
            print(f"{nodes:>8} {size:>8.1f} {statistics.median(opened):>8.0f} {overview:>20.1f} {detail:>18.1f}")


if __name__ == "__main__":
    main()
