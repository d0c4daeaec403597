#!/usr/bin/env python3
"""Writes the inputs of the hostile-input measurements into a folder: models
and pictures that are legal but cost far out of proportion (see README.md)."""
import os, struct, sys

def chunk(cid, body):
    return struct.pack('<HI', cid, 6 + len(body)) + body

def mesh(name, points, faces, groups=()):
    v = struct.pack('<H', len(points)) + b''.join(struct.pack('<3f', *p) for p in points)
    f = struct.pack('<H', len(faces)) + b''.join(struct.pack('<4H', a, b, c, 0) for a, b, c in faces)
    sub = b''.join(chunk(0x4130, g.encode() + b'\0' + struct.pack('<H', len(fs)) + b''.join(struct.pack('<H', i) for i in fs))
                   for g, fs in groups)
    return chunk(0x4000, name.encode() + b'\0' + chunk(0x4100, chunk(0x4110, v) + chunk(0x4120, f + sub)))

def material(name, diffuse=(200, 200, 200)):
    return chunk(0xAFFF, chunk(0xA000, name.encode() + b'\0') + chunk(0xA020, chunk(0x0011, bytes(diffuse))))

def model(parts):
    return chunk(0x4D4D, chunk(0x3D3D, b''.join(parts)))

def tga_header(w, h, depth=24, kind=2):
    return struct.pack('<BBBHHBHHHHBB', 0, 0, kind, 0, 0, 0, 0, 0, w, h, depth, 0)

out = sys.argv[1]
os.makedirs(os.path.join(out, 'many'), exist_ok=True)
def put(name, data):
    with open(os.path.join(out, name), 'wb') as f:
        f.write(data)

# 1. 300 nearly equal big triangles in one plane, drawn through the octree.
pts, fs = [], []
for i in range(300):
    d = 0.01 * i
    pts += [(-150 + d, 0.3, -150), (150, 0.3, -150 + d), (0, 0.3, 150 - d)]
    fs.append((3 * i, 3 * i + 1, 3 * i + 2))
put('plane.3ds', model([mesh('plane', pts, fs)]))
# 4. 300,000 empty materials (1.8 MB): one display list, not 300,000.
put('materials.3ds', model([chunk(0xAFFF, b'')] * 300000 + [mesh('t', [(0, 0, 0), (1, 0, 0), (0, 1, 0)], [(0, 1, 2)])]))
# 4. 20,000 missing texture maps, in a folder of 5,000 entries (many/).
maps = b''.join(chunk(0xAFFF, chunk(0xA000, b'x%d\0' % i) + chunk(0xA200, chunk(0xA300, b'missing_%d.tga\0' % i)))
                for i in range(20000))
put(os.path.join('many', 'maps.3ds'), model([maps, mesh('t', [(0, 0, 0), (1, 0, 0), (0, 1, 0)], [(0, 1, 2)])]))
for i in range(5000):
    open(os.path.join(out, 'many', 'entry_%d' % i), 'wb').close()
# 5. 18 bytes that declare a 16384 x 16384 picture, as a heightmap and a texture.
put('huge.tga', tga_header(16384, 16384))
put('huge_texture.3ds', model([chunk(0xAFFF, chunk(0xA000, b'h\0') + chunk(0xA200, chunk(0xA300, b'huge.tga\0'))),
                               mesh('t', [(0, 0, 0), (1, 0, 0), (0, 1, 0)], [(0, 1, 2)], [('h', [0])])]))

scene = '''<?xml version="1.0"?>
<scene>
  <camera><type>CAM_AIR</type><near>1</near><far>2000</far><fovy>50</fovy>
    <position><x>0</x><y>400</y><z>400</z></position><lookat><x>0</x><y>0</y><z>0</z></lookat>
    <up><x>0</x><y>1</y><z>0</z></up></camera>
  %s
</scene>
'''
put('octree.xml', (scene % '<model file="plane.3ds" octree="true"/>').encode())
put('materials.xml', (scene % '<model file="materials.3ds"/>').encode())
put(os.path.join('many', 'maps.xml'), (scene % '<model file="maps.3ds"/>').encode())
put('huge_terrain.xml', (scene % '<terrain heightmap="huge.tga" threshold="1"/>').encode())
put('huge_texture.xml', (scene % '<model file="huge_texture.3ds"/>').encode())
