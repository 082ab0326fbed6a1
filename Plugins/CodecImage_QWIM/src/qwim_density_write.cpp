// Writing density lookup payloads: each table's head, then its values in the
// table's packing, converted through a small staging buffer on the stack.
#include "qwim_density_internal.h"

#include "im_codec_support.h"
#include "mt_array_conversions.h"
#include "mt_half_float_bulk.h"

namespace Flarewisp
{
	namespace QWIM
	{
		using namespace Density;

		namespace
		{
			constexpr u32	kChunk = kStagingBytes / 8;		// values per staging step (floats and their packed forms)

			// Failure is sticky: after one short write, Put does nothing more and keeps answering
			// false. The staging loops can therefore ignore its result and just test m_Ok.
			class CWriter
			{
			public:
				explicit CWriter(CStream &stream) : m_Stream(stream) {}

				bool	Put(const void *data, u64 bytes)
				{
					// Empty writes are skipped and leave the state as it is.
					if (m_Ok && bytes != 0)
						m_Ok = m_Stream.Write(data, bytes) == bytes;
					return m_Ok;
				}
				bool	Ok() const { return m_Ok; }

				// `per` consecutive floats of each of `count` elements read at
				// `first` + i * `stride` bytes, packed.
				bool	PutFloats(const u8 *first, u32 stride, u64 count, u32 packing, u32 per = 1)
				{
					float	values[kChunk];
					u16		halves[kChunk];
					u8		bytes[kChunk];
					// Counts floats, not elements: 100 tree nodes with `per` 3 make 300 floats,
					// written as 256 and 44. A step may thus end in the middle of a node.
					const u64	total = count * per;
					for (u64 i = 0; i < total && m_Ok; i += kChunk)
					{
						const u32	n = u32(total - i < kChunk ? total - i : kChunk);
						// Gathers by running index, the mirror of the reader's scatter: with `per`
						// 3 and stride 20, float 5 comes from 5 / 3 * 20 + 5 % 3 * 4 = 28, the
						// third float of the second node.
						for (u32 k = 0; k < n; ++k)
							memcpy(&values[k], first + ((i + k) / per) * stride + ((i + k) % per) * 4, 4);
						if (packing == Packing_F16)
						{
							HalfFloat::Bulk::FromFloats(values, halves, n);
							Put(halves, u64(n) * 2);
						}
						else if (packing == Packing_U8)
						{
							SIMD::FloatToUnorm8(values, bytes, n);
							Put(bytes, n);
						}
						else
							Put(values, u64(n) * 4);
					}
					return m_Ok;
				}

				// `count` 32-bit words read at `first` + i * `stride` bytes, as u16
				// (their low bits) or u32.
				bool	PutWords(const u8 *first, u32 stride, u64 count, bool shortWords, u32 (*transform)(u32) = nullptr)
				{
					u32		words[kChunk];
					u16		shorts[kChunk];
					for (u64 i = 0; i < count && m_Ok; i += kChunk)
					{
						const u32	n = u32(count - i < kChunk ? count - i : kChunk);
						for (u32 k = 0; k < n; ++k)
						{
							// The transform has to run before the cut to 16 bits. A link
							// 0xA000000F cut directly would give 0x000F, losing the first-child
							// mark; transformed first, it gives 0x8003.
							memcpy(&words[k], first + (i + k) * stride, 4);
							if (transform != nullptr)
								words[k] = transform(words[k]);
							shorts[k] = u16(words[k]);
						}
						if (shortWords)
							Put(shorts, u64(n) * 2);
						else
							Put(words, u64(n) * 4);
					}
					return m_Ok;
				}

			private:
				CStream	&m_Stream;
				bool	m_Ok = true;
			};

			bool	PutHead(CWriter &w, float total, u8 flags)
			{
				// Zeroed first, so the three pad bytes do not carry stack contents into the file.
				u8	head[kHead1D] = {};
				ImageCodec::StoreF32(head, total);
				head[4] = flags;
				return w.Put(head, sizeof(head));
			}

			// `entries` comes from the grid's sides and not from the table, so the caller must
			// have passed the grid through Writable first.
			bool	Write1D(CWriter &w, const CProbabilityFunction1D &table, u32 entries)
			{
				const u32	packing = PackingOf(table.StorageMode());
				// An empty table is given total 0 whatever it stores, because the reader takes a
				// non-zero total as the sign that entries follow.
				const float	total = table.Count() != 0 ? table.Total() : 0.0f;
				if (!PutHead(w, total, FlagsByte(ProbabilityFunction1D::IsUniform(table), packing)))
					return false;
				// The same condition as in Size1D: the head alone is written. If one changes,
				// PayloadSize no longer matches the output.
				if (total == 0.0f)
					return true;
				if (packing == Packing_F32)
					return w.Put(table.Data(), u64(entries) * 4);
				return w.PutFloats(reinterpret_cast<const u8*>(table.Data()), 4, entries, packing);
			}

			bool	Write1D(CWriter &w, const CProbabilityFunction1D_O1 &table, u32 entries)
			{
				const u32	packing = PackingOf(table.StorageMode());
				const float	total = table.Count() != 0 ? table.Total() : 0.0f;
				if (!PutHead(w, total, FlagsByte(table.Uniform(), packing)))
					return false;
				if (total == 0.0f)
					return true;
				const u8	*e = reinterpret_cast<const u8*>(table.Entries());
				// F32 entries go out as they lie in memory, so the layout of SAliasEntry is part
				// of the file format.
				if (packing == Packing_F32)
					return w.Put(e, u64(entries) * sizeof(SAliasEntry));
				// All the probabilities go before all the aliases, the order in which Read1D takes
				// them. Cutting aliases to u16 loses nothing: Writable has made sure they are
				// below a count of at most 65535.
				return w.PutFloats(e + offsetof(SAliasEntry, m_Probability), sizeof(SAliasEntry), entries, packing) &&
					   w.PutWords(e + offsetof(SAliasEntry, m_Alias), sizeof(SAliasEntry), entries, true);
			}

			template<typename TGrid>
			bool	WriteGrid(CWriter &w, const TGrid &grid, u32 marginalEntries, u32 rowEntries)
			{
				u8	head[kHead2D] = {};
				ImageCodec::StoreU16(head + 0, grid.Width());
				ImageCodec::StoreU16(head + 2, grid.Height());
				ImageCodec::StoreF32(head + 4, grid.Total());
				// Only the uniform flag goes here. Marginal and rows each carry their own packing
				// in their 1D heads, so one grid may mix them.
				head[8] = grid.Uniform() ? u8(kUniformFlag) : u8(0);
				if (!w.Put(head, sizeof(head)) || !Write1D(w, grid.Marginal(), marginalEntries))
					return false;
				// Runs to the height, not to Rows().Count(), which leaves out the repeated last
				// row that the reader rebuilds.
				for (u32 i = 0; i < grid.Height(); ++i)
				{
					if (!Write1D(w, grid.Rows()[i], rowEntries))
						return false;
				}
				return true;
			}

			// Memory links to the short form: bit 15 the first child, bits 0-14
			// the second child's distance in nodes.
			u32		ShortLink(u32 links)
			{
				// Example: 0xA000000F has its top bits set and 15 below, so it becomes 0x8000 | 3
				// = 0x8003. The distance fits in 15 bits because this form is used for at most
				// 32767 nodes, and a valid link stays inside the tree.
				return ((links & ~kSecondChildMask) != 0 ? 0x8000u : 0u) | ((links & kSecondChildMask) / 5);
			}

			bool	WriteTree(CWriter &w, const SDensityTable &table)
			{
				const u32	packing = PackingOf(table.m_StorageMode);
				// Decided here and not in Writable, so it takes effect only when this tree's turn
				// comes, before its head is written.
				if (packing == Packing_U8)
					return false;	// no byte packing for trees
				u8	head[kHeadTree] = {};
				ImageCodec::StoreU16(head + 0, table.m_Width);
				ImageCodec::StoreU16(head + 2, table.m_Height);
				ImageCodec::StoreF32(head + 4, table.m_Total);
				ImageCodec::StoreU32(head + 8, table.m_Count);
				head[12] = FlagsByte(false, packing);
				if (!w.Put(head, sizeof(head)))
					return false;
				const u8	*nodes = reinterpret_cast<const u8*>(table.m_Items);
				const u64	count = table.m_Count;
				// A tree without nodes is just its head, and its m_Items may be null.
				if (count == 0)
					return true;
				if (packing == Packing_F32)
					return w.Put(nodes, count * sizeof(SDensityCut));
				// The file has no flag for the link width. The reader makes the same choice from
				// the node count in the head, so both must use kMaxShortLinkNodes.
				const bool	shortLinks = count <= kMaxShortLinkNodes;
				if (!w.PutWords(nodes + offsetof(SDensityCut, m_Links), sizeof(SDensityCut), count, shortLinks, shortLinks ? &ShortLink : nullptr))
					return false;
				// Split, centre and first scale are three consecutive floats of a node.
				return w.PutFloats(nodes + offsetof(SDensityCut, m_Split), sizeof(SDensityCut), count, packing, 3);
			}

			bool	WriteTable(CWriter &w, const CProbabilityFunction2D &t) { return WriteGrid(w, t, t.Height() + 1, t.Width() + 1); }
			bool	WriteTable(CWriter &w, const CProbabilityFunction2D_O1 &t) { return WriteGrid(w, t, t.Height(), t.Width()); }
			bool	WriteTable(CWriter &w, const SDensityTable &t) { return WriteTree(w, t); }

			// Whole grid first, then the sub-rectangles in index order, as ReadAll expects. Their
			// number is not written here; ReadPayload gets it as an argument.
			template<typename T>
			bool	WriteAll(CWriter &w, const T &whole, const TDensityArray<T> &subRects)
			{
				if (!WriteTable(w, whole))
					return false;
				for (u32 i = 0; i < subRects.Count(); ++i)
				{
					if (!WriteTable(w, subRects[i]))
						return false;
				}
				return true;
			}
		}

		bool	WriteTable(CStream &stream, const CProbabilityFunction2D &table)
		{
			// Creating the writer puts nothing into the stream, so a table refused by Writable
			// leaves it untouched.
			CWriter	w(stream);
			return Writable(table) && WriteTable(w, table);
		}

		bool	WriteTable(CStream &stream, const CProbabilityFunction2D_O1 &table)
		{
			CWriter	w(stream);
			return Writable(table) && WriteTable(w, table);
		}

		bool	WriteTable(CStream &stream, const SDensityTable &table)
		{
			CWriter	w(stream);
			return Writable(table) && WriteTable(w, table);
		}

		bool	WritePayload(CStream &stream, const CImageDensityData &lookup)
		{
			// Checks both parts before the first byte. After that, a false answer can come with
			// part of the payload already in the stream, so the caller must treat the output as
			// unusable.
			if (!CanWritePayload(lookup))
				return false;
			CWriter		w(stream);
			// The same choice by HasTrees as in PayloadSize and CanWritePayload; all three have to
			// agree on which tables form the PDF part.
			const bool	pdf = HasTrees(lookup) ? WriteAll(w, lookup.m_Table, lookup.m_SubTables) : WriteAll(w, lookup.m_PDF, lookup.m_SubPDFs);
			return pdf && WriteAll(w, lookup.m_PDF_O1, lookup.m_SubPDFs_O1);
		}
	}
}
