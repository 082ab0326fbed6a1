// What the sampler nodes share at compile time: the content hash's byte order
// (32-bit little-endian words, strings without their terminator, element
// arrays in pieces), the location of a node's warnings, and the atlas checks
// that image and atlas nodes both make.
#pragma once

#include "../Nodegraph/nodegraph_hash_words.h"
#include "mt_vector.h"

#include "cp_message_stream.h"

#include <cstring>

namespace Flarewisp
{
	class CParticleNode;

	namespace SamplerNode
	{
		inline u32	FloatBits(float f)
		{
			u32	bits;
			memcpy(&bits, &f, 4);
			return bits;
		}

		using Nodegraph::HashWords;
		using Nodegraph::HashString;
		// Feeds `count` elements of `size` bytes, in pieces the hash takes (a
		// 32-bit byte count each).
		void	HashElements(CMD5 &md5, const void *data, u32 count, u32 size);
		// External (1): the definition's path; procedural: the two subdivisions.
		void	HashAtlasSource(CMD5 &md5, u32 atlasSource, const CString &definition, const CInt2 &subdivisions);

		// A warning located at the node: the node as its origin, no pin.
		SCompilerLocation	NodeLocation(const CParticleNode *node);

		constexpr u32	kAtlasSource_External = 1;
		constexpr u32	kMaxAtlasTiles = 16384;		// 128 x 128

		// External: 1607 when a named definition did not load; procedural: 1608
		// past 16384 tiles (the product taken in 64 bits, so that no pair of
		// counts wraps past the limit).
		void	CheckAtlas(CCompilerMessageStream &messages, const SCompilerLocation &at, u32 atlasSource, const CString &definition,
						   const CInt2 &subdivisions, bool definitionLoaded);
	}
}
