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
	struct SParticleDeclaration;
	struct SParticleImplementationCache;

	namespace LayerCompileCache
	{
		// True when, in `declaration` and the CPU VM programs of
		// `implementation`:
		//   - the declaration lists as many stages as the programs have stage
		//     rows (waiting states), and every layer program runs in one;
		//   - every field has a value type and the storage size that type
		//     compiles to (its packed size, or 4 bytes a component);
		//   - every renderer input names no stream, or a field of the layer,
		//     of the type its slot is read as by the drawers (the fixed slots of
		//     billboards, ribbons, meshes and triangles); an additional input's
		//     field is of the input's declared type;
		//   - every external a program reads or writes is bound by exactly one
		//     thing the evaluator binds (a context or time value it fills, a
		//     field, an attribute, a sampler, an event, a spatial layer), of the
		//     type the program gives it.
		// Otherwise false, with the first disagreement described in `outWhat`.
		bool	CheckDeclaration(const SParticleDeclaration &declaration, const SParticleImplementationCache &implementation, CString &outWhat);
	}
}
