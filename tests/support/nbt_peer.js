// prismarine-nbt on the other side of the NBT tests and of bench_datapacks.
//   node nbt_peer.js write <dir>         writes its documents as peer-<name>.nbt (plain) and
//                                        peer-<name>.nbt.gz, each tree as peer-<name>.json
//   node nbt_peer.js read <dir>          for every ours-*.nbt[.gz]: its tree as <file>.json and
//                                        the tree written back plain as <file>.again
//   node nbt_peer.js bench <file> <n>    decodes and encodes the plain file n times; prints the
//                                        median milliseconds of one decode plus encode
// A tree as JSON: [type, value]; a long as decimal text, a float or double as the hex of its
// big-endian bits; a list as ["list", item type, items]; a compound as ["compound", [[name,
// tag], ...]] in the order the peer keeps; a root as [name, tag].
'use strict'
const fs = require('fs')
const path = require('path')
const zlib = require('zlib')
const { performance } = require('perf_hooks')
const nbt = require('prismarine-nbt')

const longText = (v) => BigInt.asIntN(64, (BigInt(v[0]) << 32n) | BigInt.asUintN(32, BigInt(v[1]))).toString()

function bits (value, size) {
  const b = Buffer.alloc(size)
  if (size === 4) b.writeFloatBE(value)
  else b.writeDoubleBE(value)
  return b.toString('hex')
}

function tree (type, value) {
  switch (type) {
    case 'byte': case 'short': case 'int': case 'string': return [type, value]
    case 'long': return [type, longText(value)]
    case 'float': return [type, bits(value, 4)]
    case 'double': return [type, bits(value, 8)]
    case 'byteArray': case 'intArray': return [type, Array.from(value)]
    case 'longArray': return [type, value.map(longText)]
    case 'list': return [type, value.type, value.value.map((item) => tree(value.type, item))]
    case 'compound': return [type, Object.entries(value).map(([name, tag]) => [name, tree(tag.type, tag.value)])]
    default: throw new Error('unknown tag type ' + type)
  }
}

const rootTree = (root) => [root.name, tree(root.type, root.value)]

// Its documents: every tag type at its edges, lists in lists, and strings it writes as plain
// UTF-8 (a NUL, a character above U+FFFF).
function documents () {
  const { byte, short, int, long, float, double, string, list, comp } = nbt
  return {
    every_tag: comp({
      byte_min: byte(-128),
      byte_max: byte(127),
      short_min: short(-32768),
      int_min: int(-2147483648),
      int_max: int(2147483647),
      long_min: long([-2147483648, 0]),
      long_max: long([2147483647, -1]),
      long_mixed: long([1, -2]),
      float: float(-1.5),
      float_tiny: float(1e-45),
      float_inf: float(-Infinity),
      double: double(Math.PI),
      double_neg_zero: double(-0),
      bytes: nbt.byteArray([-128, 0, 127]),
      ints: nbt.intArray([-2147483648, 0, 2147483647]),
      longs: nbt.longArray([[-1, -1], [0, 1], [-2147483648, 0]]),
      empty_bytes: nbt.byteArray([]),
      text: string('Привет, 世界'),
      empty_text: string(''),
      long_text: string('x'.repeat(65535)),
      empty_list: list(),
      ints_list: list(int([3, 1, 2])),
      lists: list({ type: 'list', value: [{ type: 'string', value: ['b', 'a'] }, { type: 'end', value: [] }, { type: 'byte', value: [1] }] }),
      compounds: list({ type: 'compound', value: [{ z: byte(1), a: byte(2) }, {}] }),
      nested: comp({ inner: comp({ deeper: comp({ leaf: string('end') }) }) })
    }, 'Level'),
    level: comp({
      Data: comp({
        DataPacks: comp({
          Enabled: list(string(['vanilla', 'file/b.zip', 'file/a.zip'])),
          Disabled: list(string(['file/c.zip']))
        }),
        LevelName: string('World'),
        ModdedTag: comp({ Forge: list(long([[0, 1], [0, 2]])) }),
        version: int(19133)
      })
    }),
    strings: comp({
      nul: string('a\u0000b'),
      astral: string('\u{1F600}'),
      mixed: string('\u0000\u{10FFFF}\uFFFF\u00e9')
    })
  }
}

function write (dir) {
  for (const [name, root] of Object.entries(documents())) {
    const plain = nbt.writeUncompressed(root)
    fs.writeFileSync(path.join(dir, `peer-${name}.nbt`), plain)
    fs.writeFileSync(path.join(dir, `peer-${name}.nbt.gz`), zlib.gzipSync(plain))
    fs.writeFileSync(path.join(dir, `peer-${name}.json`), JSON.stringify(rootTree(root)))
  }
}

async function read (dir) {
  for (const file of fs.readdirSync(dir).filter((f) => /^ours-.*\.nbt(\.gz)?$/.test(f))) {
    const { parsed } = await nbt.parse(fs.readFileSync(path.join(dir, file)), 'big')
    fs.writeFileSync(path.join(dir, file + '.json'), JSON.stringify(rootTree(parsed)))
    fs.writeFileSync(path.join(dir, file + '.again'), nbt.writeUncompressed(parsed))
  }
}

function bench (file, rounds) {
  const bytes = fs.readFileSync(file)
  const times = []
  for (let i = 0; i < rounds; ++i) {
    const start = performance.now()
    const again = nbt.writeUncompressed(nbt.parseUncompressed(bytes))
    times.push(performance.now() - start)
    if (again.length !== bytes.length) throw new Error('the document did not re-encode to its size')
  }
  times.sort((a, b) => a - b)
  console.log(times[Math.floor(times.length / 2)].toFixed(3))
}

const [mode, ...args] = process.argv.slice(2)
if (mode === 'write') write(args[0])
else if (mode === 'read') read(args[0]).catch((e) => { console.error(e); process.exit(1) })
else if (mode === 'bench') bench(args[0], Number(args[1]))
else { console.error('usage: nbt_peer.js write|read <dir> | bench <file> <rounds>'); process.exit(2) }
