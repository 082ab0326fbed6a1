// Reading density lookup payloads from outside files: heads first, every count
// they announce checked against the bytes left before the payload's end, then
// the values expanded through a small staging buffer and checked before the
// tables take them over.
#include "qwim_density_internal.h"

#include "im_codec_support.h"
#include "mt_array_conversions.h"
#include "mt_half_float_bulk.h"
#include "kr_mem.h"

namespace Flarewisp
{
	namespace QWIM
	{
		using namespace Density;

		namespace
		{
			// 2048 / 8 gives 256 values per staging step.
			constexpr u32	kChunk = kStagingBytes / 8;

			// Infinity minus itself and NaN minus itself are both NaN, which compares unequal to
			// 0. This relies on strict IEEE arithmetic; a relaxed floating-point mode could fold
			// the test to true.
			inline bool	IsFinite(float f) { return f - f == 0.0f; }

			// Keeps its own position beside the stream's, starting at the stream's current place.
			// All reads must go through Get, since a direct read of the stream would make
			// Remaining wrong and with it each bounds check that follows.
			class CReader
			{
			public:
				CReader(CStreamReadOnly &stream, u64 end) : m_Stream(stream), m_Position(stream.Tell()), m_End(end) {}

				// Answers 0 when the position is already past the end, instead of wrapping round
				// to a huge unsigned value.
				u64		Remaining() const { return m_Position < m_End ? m_End - m_Position : 0; }
				// Room for `count` items of `bytes` each before the end.
				bool	Fits(u64 count, u64 bytes) const
				{
					u64	total = 0;
					return ImageCodec::CheckedProduct(count, bytes, Remaining(), total);
				}
				bool	Get(void *data, u64 bytes)
				{
					// The bound is tested before the stream is touched, so a payload cannot read
					// into whatever follows it. A short read fails too, and the position moves
					// only after a full one.
					if (bytes > Remaining() || (bytes != 0 && m_Stream.Read(data, bytes) != bytes))
						return false;
					m_Position += bytes;
					return true;
				}

				// `count` packed values into `per` consecutive floats of elements
				// `stride` bytes apart from `first`.
				bool	GetFloats(u8 *first, u32 stride, u64 count, u32 packing, u32 per = 1)
				{
					const u64	total = count * per;
					// Holds only when elements are nothing but their `per` floats, as in a
					// cumulative table (stride 4, per 1). Alias entries and tree nodes have other
					// fields between and take the staged path.
					if (packing == Packing_F32 && stride == 4 * per)
					{
						// Contiguous floats: straight into place.
						float	*dst = reinterpret_cast<float*>(first);
						if (!Get(dst, total * 4))
							return false;
						for (u64 i = 0; i < total; ++i)
						{
							if (!IsFinite(dst[i]))
								return false;
						}
						return true;
					}
					float		values[kChunk];
					u16			halves[kChunk];
					u8			bytes[kChunk];
					for (u64 i = 0; i < total; i += kChunk)
					{
						// The last step takes what is left: 600 values go as 256, 256 and 88.
						const u32	n = u32(total - i < kChunk ? total - i : kChunk);
						if (packing == Packing_F16)
						{
							if (!Get(halves, u64(n) * 2))
								return false;
							HalfFloat::Bulk::ToFloats(halves, values, n);
						}
						else if (packing == Packing_U8)
						{
							if (!Get(bytes, n))
								return false;
							SIMD::Unorm8ToFloat(bytes, values, n);
						}
						else
						{
							if (!Get(values, u64(n) * 4))
								return false;
							for (u32 k = 0; k < n; ++k)
							{
								if (!IsFinite(values[k]))
									return false;
							}
						}
						// Scatters the values by their running index. For tree nodes (per 3,
						// stride 20), value 4 lands at 4 / 3 * 20 + 4 % 3 * 4 = 24, the second
						// float of the second node. memcpy keeps the other fields of the element
						// as they are.
						for (u32 k = 0; k < n; ++k)
							memcpy(first + ((i + k) / per) * stride + ((i + k) % per) * 4, &values[k], 4);
					}
					return true;
				}

				// `count` u16 or u32 words into 32-bit words `stride` bytes apart.
				bool	GetWords(u8 *first, u32 stride, u64 count, bool shortWords)
				{
					u32	words[kChunk];
					u16	shorts[kChunk];
					for (u64 i = 0; i < count; i += kChunk)
					{
						const u32	n = u32(count - i < kChunk ? count - i : kChunk);
						// Short words are widened with zeros, so each target gets a full 32-bit
						// value whichever form the file holds.
						if (shortWords)
						{
							if (!Get(shorts, u64(n) * 2))
								return false;
							for (u32 k = 0; k < n; ++k)
								words[k] = shorts[k];
						}
						else if (!Get(words, u64(n) * 4))
							return false;
						for (u32 k = 0; k < n; ++k)
							memcpy(first + (i + k) * stride, &words[k], 4);
					}
					return true;
				}

			private:
				CStreamReadOnly	&m_Stream;
				u64				m_Position;
				u64				m_End;
			};

			// The 8-byte head of a 1D table: total, uniform flag and packing.
			bool	GetHead1D(CReader &r, float &total, bool &uniform, u32 &packing)
			{
				u8	head[kHead1D];
				if (!r.Get(head, sizeof(head)))
					return false;
				total = ImageCodec::LoadF32(head);
				uniform = (head[4] & kUniformFlag) != 0;
				packing = PackingOfFlags(head[4]);
				// Both packing bits set is no packing at all and is refused here, before
				// EntryBytes could treat it as F32.
				return packing != Packing_Invalid && IsFinite(total);
			}

			// Builds the table in a local and swaps it in at the end, so a failure leaves `table`
			// as it was. The caller supplies the entry count, which comes from the grid's head.
			bool	Read1D(CReader &r, u32 entries, CProbabilityFunction1D &table)
			{
				float	total;
				bool	uniform;
				u32		packing;
				if (!GetHead1D(r, total, uniform, packing))
					return false;
				CProbabilityFunction1D	work;
				// The total alone decides whether entries follow. With 0, the empty `work` is
				// swapped in and the next head starts right away.
				if (total != 0.0f)
				{
					// The order matters: the byte check comes before SetupUniform allocates, and
					// `entries < 2` keeps the element count passed to it at 1 or more. The zeros
					// it sets up are then overwritten by the file's values.
					if (entries < 2 || !r.Fits(entries, EntryBytes(packing)) || !work.SetupUniform(entries - 1, 0.0f) ||
						!r.GetFloats(reinterpret_cast<u8*>(work.Data()), 4, entries, packing))
						return false;
				}
				ProbabilityFunction1D::Swap(table, work, uniform, total);
				// Keeping the packing lets a later save write the table in the same form. The
				// values in memory are plain floats whatever it says.
				table.SetStorageMode(packing);
				return true;
			}

			bool	Read1D(CReader &r, u32 entries, CProbabilityFunction1D_O1 &table)
			{
				float	total;
				bool	uniform;
				u32		packing;
				if (!GetHead1D(r, total, uniform, packing))
					return false;
				CProbabilityFunction1D_O1	work;
				if (total != 0.0f)
				{
					// AliasEntryBytes covers probability and alias together, so this one check
					// bounds both runs of a packed table: 100 F16 entries need 400 bytes.
					if (entries == 0 || !r.Fits(entries, AliasEntryBytes(packing)) || !work.PrepareEntries(entries))
						return false;
					SAliasEntry	*e = work.MutableEntries();
					u8			*bytes = reinterpret_cast<u8*>(e);
					// F32: the pairs as in memory; packed: the probabilities, then the aliases.
					const bool	read = packing == Packing_F32 ? r.Get(e, u64(entries) * sizeof(SAliasEntry)) :
						r.GetFloats(bytes + offsetof(SAliasEntry, m_Probability), sizeof(SAliasEntry), entries, packing) &&
						r.GetWords(bytes + offsetof(SAliasEntry, m_Alias), sizeof(SAliasEntry), entries, true);
					if (!read)
						return false;
					// Runs for all packings, after both fields are in place. An alias is an index
					// into this same table, so one at or beyond `entries` would lead out of it.
					for (u32 i = 0; i < entries; ++i)
					{
						if (e[i].m_Alias >= entries || !IsFinite(e[i].m_Probability))
							return false;
					}
				}
				table.Swap(work, uniform, total);
				table.SetStorageMode(packing);
				return true;
			}

			// Row `height` repeats row `height - 1`, as a set-up leaves it.
			bool	CopyLastRow(TProbabilityRows<CProbabilityFunction1D> &rows, u32 height) { return ProbabilityFunction1D::CopyWhole(rows[height], rows[height - 1]); }
			bool	CopyLastRow(TProbabilityRows<CProbabilityFunction1D_O1> &rows, u32 height) { return rows[height].CopyFrom(rows[height - 1]); }

			template<typename TGrid, typename TRow>
			bool	ReadGrid(CReader &r, TGrid &grid, bool alias)
			{
				// The entry counts of the marginal and of the rows come from the width and height
				// in this head; the 1D heads carry none.
				u8	head[kHead2D];
				if (!r.Get(head, sizeof(head)))
					return false;
				const u32	width = ImageCodec::LoadU16(head + 0);
				const u32	height = ImageCodec::LoadU16(head + 2);
				const float	total = ImageCodec::LoadF32(head + 4);
				const bool	uniform = (head[8] & kUniformFlag) != 0;
				// Alias tables hold one entry per element, cumulative ones one more.
				const u32	extra = alias ? 0 : 1;
				// Marginal and rows are locals until the final Swap, so `grid` changes only once
				// the whole table has been read.
				TRow					marginal;
				TProbabilityRows<TRow>	rows;
				// Every row takes at least its head: refuse counts the payload cannot hold.
				if (width == 0 || height == 0 || !IsFinite(total) || !Read1D(r, height + extra, marginal) ||
					!r.Fits(height, kHead1D) || !rows.Resize(height + 1))
					return false;
				// Only `height` rows are in the file; the extra slot from Resize(height + 1) is
				// filled by the copy below.
				for (u32 i = 0; i < height; ++i)
				{
					if (!Read1D(r, width + extra, rows[i]))
						return false;
				}
				// `height` is at least 1 here, so there is a last row to copy.
				if (!CopyLastRow(rows, height))
					return false;
				grid.Swap(width, height, uniform, marginal, rows, total);
				return true;
			}

			bool	ReadTree(CReader &r, SDensityTable &table)
			{
				u8	head[kHeadTree];
				if (!r.Get(head, sizeof(head)))
					return false;
				const u32	width = ImageCodec::LoadU16(head + 0);
				const u32	height = ImageCodec::LoadU16(head + 2);
				const float	total = ImageCodec::LoadF32(head + 4);
				u32			count = ImageCodec::LoadU32(head + 8);
				const u32	packing = PackingOfFlags(head[12]);
				// Byte packing is refused because trees have none. The node size depends on the
				// count: F16 nodes take 8 bytes up to 32767 nodes and 10 above that.
				if (width == 0 || height == 0 || !IsFinite(total) || (packing != Packing_F32 && packing != Packing_F16) ||
					!r.Fits(count, TreeNodeBytes(packing, count)))
					return false;
				// This function owns the buffer until Swap hands it over; the failure branch below
				// frees it.
				SDensityCut	*items = nullptr;
				if (count != 0)
				{
					items = static_cast<SDensityCut*>(Mem::_RawAlloc(u64(count) * sizeof(SDensityCut), 16));
					if (items == nullptr)
						return false;
				}
				u8			*nodes = reinterpret_cast<u8*>(items);
				const u32	stride = sizeof(SDensityCut);
				bool		ok = true;
				if (count == 0)
				{
					// A tree without nodes: nothing more to read.
				}
				else if (packing == Packing_F32)
				{
					ok = r.Get(items, u64(count) * stride);
					for (u32 i = 0; ok && i < count; ++i)
						ok = IsFinite(items[i].m_Split) && IsFinite(items[i].m_Middle) && IsFinite(items[i].m_LowerScale) && IsFinite(items[i].m_UpperScale);
				}
				else
				{
					const bool	shortLinks = count <= kMaxShortLinkNodes;
					// The file holds all the links first, then the three floats of each node, so
					// these two reads cannot change places.
					ok = r.GetWords(nodes + offsetof(SDensityCut, m_Links), stride, count, shortLinks) &&
						 r.GetFloats(nodes + offsetof(SDensityCut, m_Split), stride, count, packing, 3);
					for (u32 i = 0; ok && i < count; ++i)
					{
						SDensityCut	&cut = items[i];
						// Undoes the writer's ShortLink: 0x8003 becomes the first-child mark plus
						// 3 * 5 = 15, that is 0xA000000F. The largest distance, 32767 * 5 =
						// 163835, stays well inside the 29-bit field.
						if (shortLinks)
							cut.m_Links = ((cut.m_Links & 0x8000u) != 0 ? kFirstChildLink : 0u) | (cut.m_Links & 0x7FFFu) * 5;
						cut.m_UpperScale = SecondScale(cut.m_LowerScale);
					}
				}
				// Checked after short links are expanded, so both packings and both link widths
				// pass the same test in memory form before the table gets the nodes.
				if (!ok || !TreeLinksValid(items, count))
				{
					Mem::_RawFree(items);
					return false;
				}
				// The buffer was allocated for exactly `count` nodes, so that is its capacity too.
				u32	capacity = count;
				table.Swap(width, height, items, count, capacity, total);
				table.m_StorageMode = packing;
				return true;
			}

			bool	ReadTable(CReader &r, CProbabilityFunction2D &t) { return ReadGrid<CProbabilityFunction2D, CProbabilityFunction1D>(r, t, false); }
			bool	ReadTable(CReader &r, CProbabilityFunction2D_O1 &t) { return ReadGrid<CProbabilityFunction2D_O1, CProbabilityFunction1D_O1>(r, t, true); }
			bool	ReadTable(CReader &r, SDensityTable &t) { return ReadTree(r, t); }

			// The whole-grid table, then `count` sub-rectangle tables (each at
			// least `minBytes` long).
			template<typename T>
			bool	ReadAll(CReader &r, T &whole, TDensityArray<T> &subRects, u32 count, u32 minBytes)
			{
				// Each table takes at least its head, so a false count is refused before Resize
				// allocates: 1000 trees need 16000 bytes. Sub-rectangles are sized first but read
				// after the whole-grid table.
				if (count != 0 && (!r.Fits(count, minBytes) || !subRects.Resize(count)))
					return false;
				if (!ReadTable(r, whole))
					return false;
				for (u32 i = 0; i < count; ++i)
				{
					if (!ReadTable(r, subRects[i]))
						return false;
				}
				return true;
			}

			template<typename T>
			bool	ReadOne(CStreamReadOnly &stream, u64 end, T &table)
			{
				CReader	r(stream, end);
				if (ReadTable(r, table))
					return true;
				// A failed read may leave the caller's old contents in place, so they are cleared
				// here.
				table.Clear();
				return false;
			}
		}

		bool	ReadTable(CStreamReadOnly &stream, u64 end, CProbabilityFunction2D &table) { return ReadOne(stream, end, table); }
		bool	ReadTable(CStreamReadOnly &stream, u64 end, CProbabilityFunction2D_O1 &table) { return ReadOne(stream, end, table); }
		bool	ReadTable(CStreamReadOnly &stream, u64 end, SDensityTable &table) { return ReadOne(stream, end, table); }

		bool	ReadPayload(CStreamReadOnly &stream, u64 end, u32 pdfType, u32 subRectCount, CImageDensityData &lookup)
		{
			// One reader serves both parts: the O1 part has no offset of its own and starts where
			// the PDF part ended.
			CReader		r(stream, end);
			// Taken before any reading, both to check the whole-grid tables and because Clear
			// would lose them on the failure path.
			const u32	w = lookup.m_Size.x();
			const u32	h = lookup.m_Size.y();
			bool		ok;
			if (pdfType == PDFType_Trees)
				ok = ReadAll(r, lookup.m_Table, lookup.m_SubTables, subRectCount, kHeadTree) && lookup.m_Table.m_Width == w && lookup.m_Table.m_Height == h;
			else if (pdfType == PDFType_Lattice)
				ok = ReadAll(r, lookup.m_PDF, lookup.m_SubPDFs, subRectCount, kHead2D + kHead1D) && lookup.m_PDF.Width() == w && lookup.m_PDF.Height() == h;
			else
				ok = false;
			// The samplers take whole-grid tables only at the lookup's own size.
			ok = ok && ReadAll(r, lookup.m_PDF_O1, lookup.m_SubPDFs_O1, subRectCount, kHead2D + kHead1D) &&
				 lookup.m_PDF_O1.Width() == w && lookup.m_PDF_O1.Height() == h;
			if (!ok)
			{
				// Tables read before the failure are dropped as well. Name and grid size are put
				// back, so the lookup still carries what its header gave it.
				const CStringId	name = lookup.m_Name;
				lookup.Clear();
				lookup.m_Name = name;
				lookup.m_Size = CUint2(w, h);
			}
			return ok;
		}
	}
}
