// Density lookup payloads of the runtime image container: how the tables of
// one CImageDensityData are laid out in a ".qwim" file, their sizes, and their
// writing and reading. All fields are little-endian.
//
// A payload is its PDF part, then its O1 part:
// - PDF part: the tables of the whole grid, then of the R sub-rectangles:
//   two-dimensional cumulative tables (type 0) or density trees (type 2);
// - O1 part (type 1): the alias tables of the whole grid, then of the R
//   sub-rectangles.
//
// Tables (every head padded with zero bytes; "flags" carries the uniform flag
// in bit 0 and the packing in bits 1-2: 0 F32, 2 F16, 4 U8):
// - 1D cumulative table: total f32 (0 for an empty table), flags, 3 pad; when
//   the total is not 0, its entries (height + 1 for a marginal, width + 1 for
//   a row) as f32, halves, or bytes (value * 256 truncated, read as / 255).
// - 2D table: width u16, height u16, total f32, flags (uniform), 3 pad; the
//   marginal; the height rows. In memory the table has one more row (a copy
//   of the last), rebuilt on reading.
// - O1 1D table: total f32, flags, 3 pad; when the total is not 0 its N
//   entries: F32 as (probability f32, alias u32) pairs, F16 as N halves then
//   N u16 aliases, U8 as N bytes then N u16 aliases.
// - O1 2D table: as the 2D table with O1 rows (marginal of height entries,
//   rows of width entries).
// - Tree: width u16, height u16, total f32, node count C u32, flags (packing),
//   3 pad; F32: the nodes as in memory (20 bytes); F16: C links (u16 when C is
//   at most 32767: bit 15 first child, bits 0-14 second-child distance in
//   nodes; else the u32 memory links), then per node the split, centre and
//   first scale as halves; the second scale is recomputed. Trees have no U8
//   packing: writing one fails.
//
// Reading is for outside input: every count comes from heads already read and
// is checked against the bytes left before the payload's end before anything
// is allocated; loaded values must be finite, aliases below their count, tree
// links forward inside the tree (at most 64 levels deep), and whole-grid
// tables of the lookup's grid size. Any failure answers false and leaves the
// table or lookup empty.
#pragma once

#include "im_density.h"

#include "kr_stream.h"

namespace Flarewisp
{
	namespace QWIM
	{
		enum : u32
		{
			PDFType_Lattice = 0,	// two-dimensional cumulative tables
			PDFType_Trees = 2,		// density trees
			O1Type_Tables = 1,		// alias tables, the only O1 type
			kMaxTreeDepth = 64,
		};

		// Whether the PDF part holds trees (else 2D tables) and how many
		// sub-rectangles each part holds.
		bool	HasTrees(const CImageDensityData &lookup);
		u32		PDFSubRectCount(const CImageDensityData &lookup);

		// True when every table the payload holds can be written and read back:
		// sizes of 1 to 65535, row and entry counts that match the sizes, alias
		// indices below their count and tree links that read back.
		bool	CanWritePayload(const CImageDensityData &lookup);
		// The exact byte count WritePayload writes.
		u64		PayloadSize(const CImageDensityData &lookup);
		// False on a short write, a table that cannot be written, or a U8 tree.
		bool	WritePayload(CStream &stream, const CImageDensityData &lookup);
		// Reads the tables of a payload whose O1 type is 1 into `lookup`, which
		// holds the name and grid size of its header; reads stop at `end` (an
		// absolute stream position).
		bool	ReadPayload(CStreamReadOnly &stream, u64 end, u32 pdfType, u32 subRectCount, CImageDensityData &lookup);

		// The table forms, one at a time.
		u64		TableSize(const CProbabilityFunction2D &table);
		u64		TableSize(const CProbabilityFunction2D_O1 &table);
		u64		TableSize(const SDensityTable &table);
		bool	WriteTable(CStream &stream, const CProbabilityFunction2D &table);
		bool	WriteTable(CStream &stream, const CProbabilityFunction2D_O1 &table);
		bool	WriteTable(CStream &stream, const SDensityTable &table);
		bool	ReadTable(CStreamReadOnly &stream, u64 end, CProbabilityFunction2D &table);
		bool	ReadTable(CStreamReadOnly &stream, u64 end, CProbabilityFunction2D_O1 &table);
		bool	ReadTable(CStreamReadOnly &stream, u64 end, SDensityTable &table);
	}
}
