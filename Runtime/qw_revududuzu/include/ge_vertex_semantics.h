// Vertex semantic names: the process-wide registry that gives every semantic
// name a small ordinal (the bits 8 and up of a vertex stream code).
//
// Ordinals 0 to 5 are built in: "INVALID", "Position", "Normal", "Tangent",
// "Color", "Texcoord"; every other name takes the next ordinal the first time
// it is registered, and keeps it while the registry lives. Files carry names,
// never ordinals, so ordinals only agree within one process. Extra texture
// coordinate and colour sets are the names "UvStream%d" and "ColorStream%d";
// sets 0 are "Texcoord" and "Color", and the ordinals of sets 1 to 15 are
// cached so that they resolve without a string or a lock.
//
// The registry and the caches exist between the mesh module's start-up and
// shutdown; the registry has its own lock, the caches are read without one.
#pragma once

#include "kr_types.h"
#include "kr_string.h"

namespace Flarewisp
{
	namespace VertexSemantics
	{
		static constexpr u32	kCachedSets = 16;

		// The name of an ordinal; the empty string for the invalid index, an
		// ordinal not registered, or no registry.
		const CString	&Name(u32 ordinal);
		// The ordinal of a name, or kInvalidIndex (empty name, not registered, no registry).
		u32		Find(const CString &name);
		// Find, registering a new non-empty name; kInvalidIndex when it cannot grow.
		u32		FindOrAdd(const CString &name);

		// The ordinal of texture-coordinate (colour) set i: 5 (4) for set 0, the
		// cached one up to 15, else "UvStream%d" ("ColorStream%d") registered.
		u32		UvStreamName(u32 set);
		u32		ColorStreamName(u32 set);
		u32		UvStreamNameUncached(u32 set);
		u32		ColorStreamNameUncached(u32 set);

		// The mesh module's start-up and shutdown (false when memory runs out).
		bool	CreateRegistry();
		void	DestroyRegistry();
		// Fills both caches; false at the first registration that fails (the
		// rest keep the invalid index).
		bool	BuildStreamNameCaches();
		void	ClearStreamNameCaches();
	}
}
