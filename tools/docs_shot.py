"""Screenshots of the built documentation by headless Chromium: the front page and the API page.

    python3 tools/docs_shot.py HTML_FOLDER OUT_FOLDER    # writes OUT_FOLDER/shot-index.png, shot-api.png
"""

import os
import pathlib
import subprocess
import sys
import tempfile

# Each page with its picture and the window height that holds what the picture is for (the front
# page down to its plot, the API page down to the first functions of kerfa_tools).
PAGES = {"index.html": ("shot-index.png", 4300), "api.html": ("shot-api.png", 2400)}


def main() -> int:
    html, out = (pathlib.Path(a).resolve() for a in sys.argv[1:3])
    for page, (picture, height) in PAGES.items():
        with tempfile.TemporaryDirectory(prefix="kerfa-chromium-") as profile:
            command = ["chromium", "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                       "--disable-component-update", "--disable-sync", f"--user-data-dir={profile}",
                       "--hide-scrollbars", f"--window-size=1280,{height}", f"--screenshot={out / picture}"]
            if os.geteuid() == 0:
                command.append("--no-sandbox")  # Chromium's sandbox refuses to start as root
            result = subprocess.run([*command, (html / page).as_uri()], capture_output=True, text=True, timeout=120)
        if result.returncode != 0 or not (out / picture).is_file():
            print(result.stdout + result.stderr, file=sys.stderr)
            print(f"no screenshot of {page}", file=sys.stderr)
            return 1
        print(f"{page}: {out / picture}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
