// @sigstore/verify on the other side of the Sigstore verifier tests.
//   node sigstore_peer.js <trusted root> <bundle> <artefact> <identity> <issuer>
// Exits 0 when the peer accepts the bundle for that artefact, identity and issuer.
'use strict'
const fs = require('fs')
const { Verifier, toSignedEntity, toTrustMaterial } = require('@sigstore/verify')
const { bundleFromJSON } = require('@sigstore/bundle')
const { TrustedRoot } = require('@sigstore/protobuf-specs')

const [rootFile, bundleFile, artefactFile, identity, issuer] = process.argv.slice(2)
const root = TrustedRoot.fromJSON(JSON.parse(fs.readFileSync(rootFile, 'utf8')))
const bundle = bundleFromJSON(JSON.parse(fs.readFileSync(bundleFile, 'utf8')))
const verifier = new Verifier(toTrustMaterial(root), { tlogThreshold: 1, ctlogThreshold: 1, tsaThreshold: 0 })
const signer = verifier.verify(toSignedEntity(bundle, fs.readFileSync(artefactFile)),
  { subjectAlternativeName: identity, extensions: { issuer } })
process.stdout.write(JSON.stringify(signer.identity ?? {}) + '\n')
