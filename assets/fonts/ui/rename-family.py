import sys
from fontTools.ttLib import TTFont
src, dst = sys.argv[1:3]
f = TTFont(src)
for rec in f['name'].names:
    if rec.nameID in (1, 3, 4, 16, 21):
        rec.string = str(rec.toUnicode()).replace("Inter", "Tessaly Inter", 1)
    elif rec.nameID == 6:
        rec.string = str(rec.toUnicode()).replace("Inter", "TessalyInter", 1)
f.save(dst)
