/*
 * Hashes atlas settings and element arrays for the sampler nodes, and warns about atlases that did
 * not load or have too many tiles. Hash and check branch alike on the atlas source, so settings
 * the chosen source ignores affect neither.
 */
#include "samplers_node_internal.h"

namespace Flarewisp
{
	namespace SamplerNode
	{
		void	HashAtlasSource(CMD5 &md5, u32 atlasSource, const CString &definition, const CInt2 &subdivisions)
		{
			if (atlasSource == kAtlasSource_External)
			{
				HashString(md5, definition);
				return;
			}
			// The order is part of the hash: 4x8 and 8x4 give different words.
			const u32	words[2] = { u32(subdivisions.x()), u32(subdivisions.y()) };
			HashWords(md5, words, 2);
		}

		SCompilerLocation	NodeLocation(const CParticleNode *node)
		{
			SCompilerLocation	at = SCompilerLocation::NodeForm(0xFFFFFFFFu, 0xFFFFFFFFu);
			at.m_Origins.PushBack(u64(ureg(node)));
			return at;
		}

		void	HashElements(CMD5 &md5, const void *data, u32 count, u32 size)
		{
			const u8	*bytes = static_cast<const u8*>(data);
			u64			left = u64(count) * size;
			while (left != 0)
			{
				const u32	piece = left > 0x40000000u ? 0x40000000u : u32(left);
				md5.Update(bytes, piece);
				bytes += piece;
				left -= piece;
			}
		}

		void	CheckAtlas(CCompilerMessageStream &messages, const SCompilerLocation &at, u32 atlasSource, const CString &definition,
						   const CInt2 &subdivisions, bool definitionLoaded)
		{
			if (atlasSource == kAtlasSource_External)
			{
				if (!definition.Empty() && !definitionLoaded)
					messages.WarningAt(1607, at, "could not load atlas definition \"%s\"", definition.Str());
				return;
			}
			const s32	x = subdivisions.x();
			const s32	y = subdivisions.y();
			// 128x128 gives 16384 and passes; 128x129 gives 16512 and warns. A count of -1 becomes
			// 4294967295, so it warns too unless the other count is 0.
			if (u64(u32(x)) * u64(u32(y)) > kMaxAtlasTiles)
				messages.WarningAt(1608, at, "atlases with more than %d tiles are not supported (max %dx%d, got %dx%d)", s32(kMaxAtlasTiles), 128, 128, x, y);
		}
	}
}
