// What the payload writer, reader and size function share: packings, the
// byte sizes of entries and tree nodes, and the tree link rules.
#pragma once

#include "qwim_density.h"

namespace Flarewisp
{
	namespace QWIM
	{
		namespace Density
		{
			enum EPacking : u32
			{
				Packing_F32 = 0,
				Packing_F16 = 1,
				Packing_U8 = 2,
				Packing_Invalid = 3,	// flags bits 1-2 both set
			};

			constexpr u32	kUniformFlag = 1;
			constexpr u32	kMaxTableSide = 65535;
			// Trees up to this many nodes store their links in 16 bits.
			constexpr u32	kMaxShortLinkNodes = 32767;
			constexpr u32	kFirstChildLink = 0xA0000000u;	// bits 31 and 29
			constexpr u32	kSecondChildMask = 0x1FFFFFFFu;
			constexpr u32	kHead1D = 8;
			constexpr u32	kHead2D = 12;
			constexpr u32	kHeadTree = 16;
			// Values converted through the stack at a time (a 2 KiB staging buffer).
			constexpr u32	kStagingBytes = 2048;

			// The packing a table in memory is written in (an unknown mode writes F32).
			inline u32	PackingOf(u32 storageMode) { return storageMode <= Packing_U8 ? storageMode : u32(Packing_F32); }
			inline u8	FlagsByte(bool uniform, u32 packing) { return u8((uniform ? kUniformFlag : 0u) | (packing << 1)); }
			inline u32	PackingOfFlags(u8 flags) { return (flags >> 1) & 3u; }

			inline u32	EntryBytes(u32 packing) { return packing == Packing_F16 ? 2u : packing == Packing_U8 ? 1u : 4u; }
			inline u32	AliasEntryBytes(u32 packing) { return packing == Packing_F16 ? 4u : packing == Packing_U8 ? 3u : 8u; }
			inline u32	TreeNodeBytes(u32 packing, u32 count)
			{
				const u32	link = count <= kMaxShortLinkNodes ? 2u : 4u;
				return packing == Packing_F16 ? link + 6u : packing == Packing_U8 ? link + 4u : 20u;
			}
			inline bool	SideFits(u32 side) { return side >= 1 && side <= kMaxTableSide; }

			// Every node's links point forward inside the tree (first child the
			// next node, second child a whole number of nodes ahead) and no node
			// lies deeper than kMaxTreeDepth.
			bool	TreeLinksValid(const SDensityCut *items, u32 count);
			// The second scale a tree node stored without it gets back.
			float	SecondScale(float firstScale);
			// The table can be written and read back (see CanWritePayload).
			bool	Writable(const CProbabilityFunction2D &table);
			bool	Writable(const CProbabilityFunction2D_O1 &table);
			bool	Writable(const SDensityTable &table);

			// Bytes written for a 1D table of `entries` entries in its packing (the
			// head alone when it holds nothing).
			inline u64	Size1D(const CProbabilityFunction1D &table, u32 entries)
			{
				return kHead1D + (table.Count() != 0 && table.Total() != 0.0f ? u64(entries) * EntryBytes(PackingOf(table.StorageMode())) : 0);
			}
			inline u64	Size1D(const CProbabilityFunction1D_O1 &table, u32 entries)
			{
				return kHead1D + (table.Count() != 0 && table.Total() != 0.0f ? u64(entries) * AliasEntryBytes(PackingOf(table.StorageMode())) : 0);
			}
		}
	}
}
