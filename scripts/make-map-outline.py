#!/usr/bin/env python3
"""Writes src/views/live/MapOutline.inc, the coast of Australia the live map paints.

The coast comes from Natural Earth's public-domain 1:10m countries (the TopoJSON of the
npm package "world-atlas", countries-10m.json): the outer rings of Australia's parts
larger than MIN_AREA square degrees, simplified to TOLERANCE degrees. The state borders
are the surveyed meridians and parallels, with the Murray and the Queensland border's
eastern end as a few points. Run once; the output is committed.

    scripts/make-map-outline.py path/to/countries-10m.json > src/views/live/MapOutline.inc
"""
import json
import sys

MIN_AREA = 0.05
TOLERANCE = 0.025

BORDERS = [
    [(129.0, -14.88), (129.0, -31.69)],                   # Western Australia
    [(129.0, -26.0), (141.0, -26.0)],                     # NT / SA and SA / QLD
    [(138.0, -16.54), (138.0, -26.0)],                    # NT / QLD
    [(141.0, -26.0), (141.0, -29.0)],                     # SA / QLD
    [(141.0, -29.0), (148.96, -29.0), (150.0, -28.6), (151.0, -28.9), (152.0, -28.4),
     (152.5, -28.3), (153.55, -28.17)],                   # NSW / QLD
    [(141.0, -29.0), (141.0, -34.0)],                     # SA / NSW
    [(140.97, -34.0), (140.97, -38.06)],                  # SA / VIC
    [(141.0, -34.0), (142.4, -34.6), (143.3, -35.3), (144.5, -36.0), (146.0, -36.0),
     (147.0, -36.1), (148.2, -36.8), (149.98, -37.5)],    # VIC / NSW
]


def decode(topo):
    sx, sy = topo["transform"]["scale"]
    tx, ty = topo["transform"]["translate"]
    arcs = []
    for arc in topo["arcs"]:
        x = y = 0
        points = []
        for dx, dy in arc:
            x += dx
            y += dy
            points.append((x * sx + tx, y * sy + ty))
        arcs.append(points)
    return arcs


def ring(arcs, indexes):
    points = []
    for i in indexes:
        a = arcs[i] if i >= 0 else list(reversed(arcs[~i]))
        points.extend(a if not points else a[1:])
    return points


def area(points):
    return abs(sum(x1 * y2 - x2 * y1 for (x1, y1), (x2, y2) in zip(points, points[1:] + points[:1]))) / 2


def simplify(points, tolerance):
    if len(points) < 3:
        return points
    (x1, y1), (x2, y2) = points[0], points[-1]
    dx, dy = x2 - x1, y2 - y1
    length = (dx * dx + dy * dy) ** 0.5
    best, index = 0.0, 0
    for i in range(1, len(points) - 1):
        px, py = points[i]
        d = abs(dy * px - dx * py + x2 * y1 - y2 * x1) / length if length else ((px - x1) ** 2 + (py - y1) ** 2) ** 0.5
        if d > best:
            best, index = d, i
    if best <= tolerance:
        return [points[0], points[-1]]
    return simplify(points[: index + 1], tolerance)[:-1] + simplify(points[index:], tolerance)


def main():
    topo = json.load(open(sys.argv[1]))
    arcs = decode(topo)
    country = next(g for g in topo["objects"]["countries"]["geometries"] if g["properties"]["name"] == "Australia")
    rings = [ring(arcs, polygon[0]) for polygon in country["arcs"]]
    rings = [r for r in rings if area(r) >= MIN_AREA]
    rings.sort(key=area, reverse=True)
    print("// Made by scripts/make-map-outline.py from Natural Earth's public-domain 1:10m")
    print("// countries; the state borders are the surveyed lines. Longitude, latitude pairs.")
    print("// clang-format off")
    for name, shapes in (("Coast", [simplify(r, TOLERANCE) for r in rings]), ("Borders", BORDERS)):
        print(f"static const std::vector<std::vector<QPointF>> Map{name} = {{")
        for shape in shapes:
            cells = [f"{{{x:.2f},{y:.2f}}}" for x, y in shape]
            print("    {" + ",".join(cells[:1]))
            for i in range(1, len(cells), 8):
                print("     ," + ",".join(cells[i:i + 8]))
            print("    },")
        print("};")
    print("// clang-format on")


main()
