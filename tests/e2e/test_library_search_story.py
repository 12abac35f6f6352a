"""End to end: in File > Preset Library, typing in Search narrows the list,
a preset is starred (and the star kept beside the presets in the library
file), and Compare shows two presets side by side with the rows that differ
marked."""

import json
import os
import sys
import tempfile

from atspi_driver import FRAME, Programs, editor_windows, find, labels, press, wait_for, walk


def preset(values):
    """A hand-made preset file: lower case, LF."""
    return b"".join(b"%08x\n" % v for v in values)


def entries(listing):
    try:
        listing.clear_cache()
    except Exception:
        pass
    names = []
    for node in walk(listing):
        try:
            if node.getRoleName() in ("list item", "table cell"):
                names.append(node.name)
        except Exception:
            pass
    return names


def choose_only(listing, names):
    """Chooses exactly these presets, as a screen reader does."""
    table = listing.queryTable()
    for row in list(table.getSelectedRows()):
        table.removeRowSelection(row)
    shown = [n.split(" (")[0] for n in entries(listing)]
    for name in names:
        table.addRowSelection(shown.index(name))


def story_search(editor, pedal, work):
    folder = os.path.join(work, "home", "Documents", "VORMA", "Tharnvik MK3", "Preset")
    os.makedirs(folder)
    lead = [0x00400000, 0, 0, 0, 0x00400000, 12, 8, 0, 0, 11] + [0] * 10
    clean = list(lead)
    clean[0] = 0x00800000  # Dry
    clean[5] = 24          # Low Pass
    files = {"Lead": lead, "Clean": clean, "Crème": [0x00100000] * 20, "Pad": [0x00200000] * 20}
    for name, values in files.items():
        with open(os.path.join(folder, name + ".txt"), "wb") as f:
            f.write(preset(values))

    programs = Programs(editor, pedal, work)
    try:
        app, main_window = editor_windows()
        press(find(main_window, "menu item", "Preset Library"))
        window = find(app, FRAME, "Preset Library", timeout=15)
        listing = find(window, ("list", "table", "tree table"), "Presets")
        wait_for(lambda: entries(listing) == ["Clean", "Crème", "Lead", "Pad"], 10, "the four presets")

        # Search narrows as it is typed, without regard to case or accents.
        search = find(window, "text", "Search")
        search.queryEditableText().setTextContents("CRE")
        wait_for(lambda: entries(listing) == ["Crème"], 10, "the search to narrow the list")
        wait_for(lambda: "Showing 1 of 4 presets" in labels(window), 10, "the count of shown presets")
        search.queryEditableText().setTextContents("")
        wait_for(lambda: len(entries(listing)) == 4, 10, "the whole list back")

        # A star, kept in the library file beside the presets.
        choose_only(listing, ["Pad"])
        press(find(window, ("push button", "toggle button", "check box"), "Star"))
        wait_for(lambda: "Pad (starred)" in entries(listing), 10, "Pad starred")
        with open(os.path.join(folder, "library.json")) as f:
            assert json.load(f)["presets"]["Pad.txt"]["star"] is True

        # Compare: the twenty parameters side by side, the differing rows marked.
        choose_only(listing, ["Clean", "Lead"])
        press(find(window, "push button", "Compare"))
        compare = find(app, FRAME, "Compare Presets", timeout=15)
        grid = find(compare, ("table", "tree table"), "Comparison")
        table = grid.queryTable()
        wait_for(lambda: table.nRows == 20, 10, "twenty rows")
        rows = [[table.getAccessibleAt(r, c).name for c in range(4)] for r in range(20)]
        differing = [row[1:] for row in rows if row[0] == "differs"]
        assert differing == [["Dry", "100 %", "50 %"], ["Low Pass", "24", "12"]], differing
        assert sum(1 for row in rows if row[0] == "same") == 18, rows
        assert "Clean and Lead: 2 of the 20 parameters differ (marked \u2260)." in labels(compare), labels(compare)

        assert programs.close_editor() == 0
    finally:
        programs.stop()


def main(editor, pedal):
    with tempfile.TemporaryDirectory() as work:
        story_search(editor, pedal, work)
    print("end-to-end preset library search story: ok")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
