// The agreement a layer read from its compile cache must show before it is
// used. A compiled layer gets it by construction: the front end types every
// field, binds every renderer input and program external to what it
// declares. A cache comes from a file: one changed byte can retype a field
// the page streams and the drawers then read at the wrong size, or rename
// what a program's external is bound by, and the CPU VM then loads a null
// handle. The reader stores what it reads as written; this pass, run on the
// whole declaration and its programs, refuses what disagrees.
#pragma once

#include "kr_string.h"

namespace Flarewisp
{
	class CParticleEffect;
	struct SParticleDeclaration;
	struct SParticleImplementationCache;

	namespace LayerCompileCache
	{
		// True when, in `declaration` and the CPU VM programs of
		// `implementation` (of a layer of `effect`, which may be null):
		//   - the declaration lists as many stages as the programs have stage
		//     rows (waiting states), and every layer program runs in one;
		//   - every field has a value type and the storage size that type
		//     compiles to (its packed size, or 4 bytes a component);
		//   - every renderer input names no stream, or a field of the layer,
		//     of the type its slot is read as by the drawers (the fixed slots of
		//     billboards, ribbons, meshes and triangles); an additional input's
		//     field is of the input's declared type;
		//   - every sampler is of its declared type: the resource it links, the
		//     effect's attribute sampler that feeds it and that one's default;
		//   - every external a program reads or writes is bound by exactly one
		//     thing the evaluator binds (a context or time value it fills, a
		//     field, an attribute, a sampler, an event, a spatial layer), of the
		//     type the program gives it, stored per effect instance exactly when
		//     it is an attribute, loaded when it is read, written only when it is
		//     a field;
		//   - every program loads into the CPU VM (its bytecode valid, every
		//     register it reads written before), moves its externals as their
		//     records declare, and calls each function on an object of the kind
		//     the function is called on, with arguments of the kinds its link
		//     name lists: a context where it takes that context, a sampler of the
		//     kind, a value of the type's size.
		// Otherwise false, with the first disagreement described in `outWhat`.
		bool	CheckDeclaration(const CParticleEffect *effect, const SParticleDeclaration &declaration, const SParticleImplementationCache &implementation,
								 CString &outWhat);
	}
}
