// The CPU ribbon execs: what each work record (a run of one request's sorted
// particles) hands the ribbon billboarders, and the depth sort of the index
// buffers over the whole batch.
#include "rh_ribbon_cpu.h"
#include "rh_task_pools.h"
#include "rh_render_helpers.h"
#include "rh_drawer_common.h"

#include "kr_assert.h"
#include "kr_mem.h"
#include "kr_timers.h"
#include "kr_profiler_scope.h"
#include "ps_stats.h"
#include "cp_value_types.h"

#include <cstring>

namespace Flarewisp
{
	namespace Drawers
	{
		namespace
		{
			// Minimum job size CreateSortJob hands to LaunchJobs; the inline sort in RunSorted
			// takes no such limit.
			constexpr u32	kSortJobMinSize = 2048;

			// Particles of a work record whose vertices fit an output of `count`
			// elements from absolute vertex V.
			u32		_Window(u32 count, u32 V, u32 v, u32 particles)
			{
				// Both tests protect the next line: V past the end would wrap the unsigned
				// subtraction to a huge room, and v of 0 would divide by zero. With count 100, V
				// 90, v 4 and 5 particles, 10 elements are left, so 2 particles fit and the last 2
				// elements stay unwritten.
				if (V >= count || v == 0)
					return 0;
				const u32	fit = (count - V) / v;
				return fit < particles ? fit : particles;
			}

			// An output from the batch's first vertex on (the kernels' origin),
			// viewed as _To; empty when it does not reach that far.
			template<typename _To, typename T>
			TStridedMemoryView<_To>	_FromBase(const TOutputView<T> &out, u32 base)
			{
				// The test on base keeps m_Count - base from wrapping. The view runs to the end of
				// the output, not to the end of the batch, so the particle count given to the
				// kernel is what bounds the writes.
				if (out.Empty() || base >= out.m_Count)
					return TStridedMemoryView<_To>();
				return TStridedMemoryView<_To>(reinterpret_cast<_To*>(out.At(base)), out.m_Count - base, out.m_Stride);
			}
			template<typename T>
			TStridedMemoryView<T>	_FromBase(const TOutputView<T> &out, u32 base) { return _FromBase<T, T>(out, base); }

			// An output moved to absolute vertex V, n x v elements.
			template<typename T>
			TStridedMemoryView<T>	_Moved(const TOutputView<T> &out, u32 V, u32 elements)
			{
				// Nothing is clipped here: V and elements have to come out of _Window first.
				return out.Empty() ? TStridedMemoryView<T>() : TStridedMemoryView<T>(out.At(V), elements, out.m_Stride);
			}

			SRibbonUVFlags	_UVFlags(const SRibbon_DrawRequest &request)
			{
				// The three options sit in bits 3, 4 and 5 of the request's flags. A value of 0x28
				// has bits 3 and 5 set, which gives FlipU and RotateTexture without FlipV.
				SRibbonUVFlags	f;
				f.m_FlipU = (request.m_Flags >> 3) & 1;
				f.m_FlipV = (request.m_Flags >> 4) & 1;
				f.m_RotateTexture = (request.m_Flags >> 5) & 1;
				return f;
			}

			bool	_IsCopySizeSupported(u32 size)
			{
				// One to four 32-bit words. For another size the caller skips the field and goes
				// on with the next one.
				if (size == 4 || size == 8 || size == 12 || size == 16)
					return true;
				// Reported in every build: the layer renders without that input.
				static bool	s_Ignored = false;
				// The handler receives the flag's address; once the flag is true the && stops
				// early and later calls return false without a report.
				if (!s_Ignored && Assert::HandleSiteFormat(&s_Ignored, QW_SOURCE_FILE, "_CRibbon_Exec_CopyField::Process", __LINE__, "false", "false", "Unsupported type"))
					QW_DEBUG_BREAK();
				return false;
			}

			// Starts in a work record count from its batch, while outputs are shared by the
			// batches, so the batch's own offset is added. The ->* binds tighter than the +, so no
			// parentheses are needed.
			u32		_Absolute(const SRibbon_WorkRecord &w, u32 SRibbon_Batch::*offset, u32 start) { return start + w.m_Batch->*offset; }

			// Sorted entries of a work record: n from its particle start.
			TRibbonIndexView	_Entries(const SRibbon_WorkRecord &w, u32 n)
			{
				const TRibbonIndexView	&all = w.m_Batch->m_Sorter->m_SortedEntries;
				// A start at or past the end gives an empty view, which also keeps the subtraction
				// below from wrapping. The result can be shorter than n, so code that indexes it
				// has to compare against its Count().
				if (all.Data() == nullptr || w.m_ParticleStart >= all.Count())
					return TRibbonIndexView();
				const u32	left = all.Count() - w.m_ParticleStart;
				return TRibbonIndexView(&all[w.m_ParticleStart], n < left ? n : left, all.Stride());
			}

			// Rows of a 16-byte block into an output of another stride (the first
			// min(stride, 16) bytes of each).
			void	_CopyRows(void *out, u32 stride, const CFloat4 *rows, u32 count)
			{
				u8	*dst = static_cast<u8*>(out);
				// Packed float3 is copied as three floats per row, dropping the fourth float of
				// each source row.
				if (stride == 12)
				{
					float		*f = reinterpret_cast<float*>(dst);
					const float	*src = reinterpret_cast<const float*>(rows);
					for (u32 j = 0; j < count; ++j, f += 3, src += 4)
					{
						f[0] = src[0];
						f[1] = src[1];
						f[2] = src[2];
					}
					return;
				}
				// A stride of 8 copies 8 bytes of each row; a stride of 32 copies 16 and leaves
				// the other 16 bytes of the output element as they were.
				const u32	bytes = stride < 16 ? stride : 16;
				for (u32 j = 0; j < count; ++j, dst += stride)
					memcpy(dst, &rows[j], bytes);
			}

			// An atlas without corners counts as no atlas, so the fills fall back to plain texture
			// coordinates.
			bool	_HasAtlas(const SRibbon_DrawRequest &r) { return r.m_Atlas != nullptr && r.m_Atlas->m_Corners.Count() != 0; }
		}

		//----------------------------------------------------------------------------

		bool	CRibbon_Exec_Geometry::OutputsAgree() const
		{
			// With no output at all there is nothing to run for. Without positions the expected
			// count is 0, so normals of 400 elements, for example, disagree; an absent output
			// agrees with whatever count is expected.
			if (m_Positions.Empty() && m_Normals.Empty() && m_Tangents.Empty() && m_UVFactors2.Empty() && m_UVFactors4.Empty())
				return false;
			const u32	count = m_Positions.Empty() ? 0 : m_Positions.m_Count;
			auto	agrees = [count](u32 c, bool empty) { return empty || c == count; };
			return agrees(m_Normals.m_Count, m_Normals.Empty()) && agrees(m_Tangents.m_Count, m_Tangents.Empty())
				&& agrees(m_UVFactors2.m_Count, m_UVFactors2.Empty()) && agrees(m_UVFactors4.m_Count, m_UVFactors4.Empty());
		}

		// Billboards one slice of a batch. The slice is clipped to the room in the positions, the
		// kernel writes either straight into the outputs or through a temporary block, and the
		// positions are scaled last.
		void	CRibbon_Exec_Geometry::operator()(SRibbon_WorkRecord *work)
		{
			QW_PROFILE_SCOPE("operator()");
			const SRibbon_Batch			&B = *work->m_Batch;
			const SRibbon_DrawRequest	&request = *B.m_Request;
			const CRibbonBillboarder	*bb = B.m_Billboarder;
			const u32	v = bb->VerticesPerParticle();
			const u32	V = _Absolute(*work, &SRibbon_Batch::m_VertexOffset, work->m_VertexStart);
			// Positions alone are measured. The other outputs are written for the same n
			// particles, which holds because OutputsAgree demands equal counts.
			const u32	n = _Window(m_Positions.m_Count, V, v, work->m_ParticleCount);
			if (n == 0)
				return;
			const IRibbonSorter	&sorter = *B.m_Sorter;
			// The views start at the batch's first vertex rather than at V, because the kernel
			// adds particle start x v itself. Passing V here would apply the slice's start twice.
			const u32	base = B.m_VertexOffset;
			SRibbonBillboardingArgs	args;
			args.m_KeyMask = sorter.m_RibbonKeyMask;
			args.m_SortedKeys = sorter.m_SortedKeys;
			args.m_SortedIndices = sorter.m_SortedEntries;
			// Each particle owns 16 CFloat4, so a batch whose particles start at 10 reads from
			// element 160. The product is widened to 64 bits before it moves the pointer.
			if (!work->m_Drawer->m_TubePlaneOffsets.Empty() && work->m_Drawer->m_NeedsTubePlaneOffsets)
				args.m_TubeExtraData = TMemoryView<CFloat4>(work->m_Drawer->m_TubePlaneOffsets.Data() + u64(B.m_ParticleOffset) * 16, request.m_EnabledParticleCount * 16);
			args.m_UVFactors2 = _FromBase(m_UVFactors2, base);
			args.m_UVFactors4 = _FromBase(m_UVFactors4, base);
			args.m_Tangents = _FromBase(m_Tangents, base);
			args.m_PositionsTable = B.Table(&SRibbonPageStreams::m_Positions);
			args.m_WidthsTable = B.Table(&SRibbonPageStreams::m_Widths);
			args.m_AxesTable = B.Table(&SRibbonPageStreams::m_Axes);
			args.m_TextureUTable = B.Table(&SRibbonPageStreams::m_TextureUs);
			// kInvalidIndex as stream id means the request has no texture U input; the texcoord
			// and rect execs make the same test.
			args.m_HasTextureU = request.m_TextureUStreamId != kInvalidIndex;
			args.m_NormalBendingFactor = request.m_NormalBendingFactor;
			const SRibbonUVFlags	flags = _UVFlags(request);
			args.m_FlipU = flags.m_FlipU;
			args.m_FlipV = flags.m_FlipV;
			args.m_RotateTexture = flags.m_RotateTexture;
			SRibbonBillboardingView	view;
			view.m_BillboardingMatrix = m_ViewMatrix;

			const bool	normals = !m_Normals.Empty();
			// With a 12-byte stride each 16-byte store would spill 4 bytes into the following
			// vertex, and at the slice's end into a neighbouring slice or past the buffer. One
			// narrow output among the three is enough to leave the direct path.
			const bool	direct = m_Positions.m_Stride >= 16 && (!normals || m_Normals.m_Stride >= 16) && (m_Tangents.Empty() || m_Tangents.m_Stride >= 16);
			if (direct)
			{
				args.m_Positions = _FromBase<CFloat4>(m_Positions, base);
				args.m_Normals = _FromBase<CFloat4>(m_Normals, base);
				bb->Billboard(view, args, work->m_ParticleStart, n);
			}
			else
			{
				// The kernels store 16 bytes per vertex: packed float3 outputs get
				// whole chunks through a block on the stack, then 12 bytes of each
				// vertex are copied out.
				// One 4 KiB block shared by the outputs that need it.
				const bool	tangents = !m_Tangents.Empty() && m_Tangents.m_Stride < 16;
				// Positions go through the block even when just the normals or tangents are
				// narrow. With all three in it, each share is 256 / 3 = 85 vertices; at v = 4 that
				// makes chunks of 21 particles, or 84 vertices.
				const u32	blocks = 1 + (normals ? 1 : 0) + (tangents ? 1 : 0);
				constexpr u32	kBlock = 256;
				alignas(16) CFloat4	block[kBlock];
				CFloat4	*heap = nullptr;
				u32		blockVertices = kBlock / blocks;
				CFloat4	*pos = block;
				// When one particle alone outgrows a share, the heap block is sized for exactly
				// one particle per output and the chunk becomes 1. If the allocation fails the
				// slice is left unwritten and unscaled.
				if (v > blockVertices)
				{
					heap = static_cast<CFloat4*>(Mem::_RawAlloc(u64(v) * blocks * sizeof(CFloat4), 16));
					if (heap == nullptr)
						return;
					blockVertices = v;
					pos = heap;
				}
				CFloat4	*nrm = pos + blockVertices;
				// Without normals the tangents take the second share, so the layout uses just the
				// shares counted in blocks.
				CFloat4	*tan = nrm + (normals ? blockVertices : 0);
				// At least 1, since blockVertices is not below v at this point; the loop's step
				// depends on that.
				const u32	chunk = blockVertices / v;
				for (u32 c = 0; c < n; c += chunk)
				{
					// The last chunk may be smaller: 50 particles in chunks of 21 go as 21, 21 and
					// 8.
					const u32	k = n - c < chunk ? n - c : chunk;
					const u32	first = work->m_ParticleStart + c;
					// The kernel offsets its outputs by first x v: point them before the block.
					auto	shifted = [&](CFloat4 *b) { return reinterpret_cast<CFloat4*>(reinterpret_cast<uintptr_t>(b) - uintptr_t(u64(first) * v * 16)); };
					// The count covers everything up to the chunk's end because the kernel indexes
					// from the batch's start, yet real memory backs just the last k x v elements.
					// With first 50 and v 4 the pointer moves back 3200 bytes, so vertex 200 lands
					// on the block's first row.
					args.m_Positions = TStridedMemoryView<CFloat4>(shifted(pos), (first + k) * v, 16);
					args.m_Normals = normals ? TStridedMemoryView<CFloat4>(shifted(nrm), (first + k) * v, 16) : TStridedMemoryView<CFloat4>();
					// Tangents with a stride of 16 or more keep the view set earlier and are
					// written in place, even while the positions go through the block.
					if (tangents)
						args.m_Tangents = TStridedMemoryView<CFloat4>(shifted(tan), (first + k) * v, 16);
					bb->Billboard(view, args, first, k);
					// The copy goes to absolute vertices, so it counts from V and c, not from
					// first, which is relative to the batch.
					const u32	dst = V + c * v;
					_CopyRows(m_Positions.At(dst), m_Positions.m_Stride, pos, k * v);
					if (normals)
						_CopyRows(m_Normals.At(dst), m_Normals.m_Stride, nrm, k * v);
					if (tangents)
						_CopyRows(m_Tangents.At(dst), m_Tangents.m_Stride, tan, k * v);
				}
				Mem::_RawFree(heap);
			}
			// Scaling comes after both paths and touches this slice's n x v vertices alone. The
			// view is of CFloat3, so a fourth float in a wider stride is not part of it.
			UniformScaleStream(TStridedMemoryView<CFloat3>(m_Positions.At(V), n * v, m_Positions.m_Stride), m_Scale);
		}

		//----------------------------------------------------------------------------

		bool	CRibbon_Exec_Texcoords::OutputsAgree() const { return OutputPairAgrees(m_Texcoords, m_Texcoords2); }

		// Fills up to three outputs for one slice: the texcoords, a second set for atlas requests,
		// and raw coordinates that ignore the atlas. Which billboarder call does it depends on the
		// atlas, the texture U stream and the second set.
		void	CRibbon_Exec_Texcoords::operator()(SRibbon_WorkRecord *work)
		{
			QW_PROFILE_SCOPE("operator()");
			const SRibbon_Batch			&B = *work->m_Batch;
			const SRibbon_DrawRequest	&request = *B.m_Request;
			const CExecTiming	timing(request);
			const CRibbonBillboarder	*bb = B.m_Billboarder;
			const u32	v = bb->VerticesPerParticle();
			const u32	V = _Absolute(*work, &SRibbon_Batch::m_VertexOffset, work->m_VertexStart);
			const bool	T = !m_Texcoords.Empty();
			const bool	T2 = !m_Texcoords2.Empty();
			// The first set's count bounds both sets when it exists; the second set's own count
			// matters when it stands alone.
			const u32	L = T ? m_Texcoords.m_Count : m_Texcoords2.m_Count;
			const u32	n = _Window(L, V, v, work->m_ParticleCount);
			if (n == 0)
				return;
			const SRibbonUVFlags	flags = _UVFlags(request);
			const TStridedMemoryView<CFloat2>	tc = _Moved(m_Texcoords, V, n * v);
			// Plain texcoords depend on neither flags nor streams, and this return also skips the
			// second set and the raw output.
			if (m_Plain && T)
			{
				bb->FillDefaultTexcoords(tc);
				return;
			}
			const TStridedMemoryView<CFloat2>	tc2 = _Moved(m_Texcoords2, V, n * v);
			// The raw output is clipped by its own count, inside the n already found, because
			// OutputsAgree does not compare it with the others. It may therefore cover fewer
			// particles than the main set.
			const u32	nRaw = _Window(m_RawTexcoords.m_Count, V, v, n);
			const bool	R = nRaw != 0 && B.m_CacheFlagBit7 != 0;
			const TStridedMemoryView<CFloat2>	raw = _Moved(m_RawTexcoords, V, nRaw * v);
			const TRibbonIndexView	entries = _Entries(*work, n);
			const bool	A = _HasAtlas(request);
			const bool	U = request.m_TextureUStreamId != kInvalidIndex;
			const TRibbonPageTable<float>	ids = B.Table(&SRibbonPageStreams::m_AtlasIds);
			const TRibbonPageTable<float>	us = B.Table(&SRibbonPageStreams::m_TextureUs);
			if (A)
			{
				const TRectangleMapper<float>	mapper(*request.m_Atlas);
				// The atlas fills write the second set together with the first, in one call, so
				// the choice is made on T before T2.
				if (T && !U)
				{
					if (T2)
						bb->FillTexcoordsFromAtlasX2(tc, tc2, entries, ids, mapper, flags);
					else
						bb->FillTexcoordsFromAtlas(tc, entries, ids, mapper, flags);
				}
				else if (T)
				{
					if (T2)
						bb->FillTexcoordsFromAtlasTextureUX2(tc, tc2, entries, us, ids, mapper, flags);
					else
						bb->FillTexcoordsFromAtlasTextureU(tc, entries, us, ids, mapper, flags);
				}
			}
			else
			{
				if (T)
				{
					if (U)
						bb->FillTexcoordsFromTextureU(tc, entries, us, flags);
					else
						bb->FillTexcoords(tc, flags);
				}
				// Without an atlas there is no second rectangle to sample, so the second set is
				// cleared to zero.
				if (T2)
				{
					// A stride of 0 means one element shared by all vertices, so its 8 bytes are
					// cleared at the start of the data rather than at V. Otherwise whole strides
					// are cleared, including bytes between elements.
					if (m_Texcoords2.m_Stride == 0)
						memset(static_cast<void*>(m_Texcoords2.m_Data), 0, 8);
					else
						memset(static_cast<void*>(tc2.Data()), 0, u64(n) * v * m_Texcoords2.m_Stride);
				}
			}
			// These are the same fills as in the branch without an atlas, so an atlas request gets
			// its coordinates before any remap to a rectangle.
			if (R)
			{
				if (U)
					bb->FillTexcoordsFromTextureU(raw, entries, us, flags);
				else
					bb->FillTexcoords(raw, flags);
			}
		}

		//----------------------------------------------------------------------------

		bool	CRibbon_Exec_AtlasRects::OutputsAgree() const { return OutputPairAgrees(m_Rects, m_Rects2); }

		// Writes one UV rectangle per vertex, choosing the billboarder call by atlas, texture U
		// and second output. A slice does nothing unless the first output has room for it.
		void	CRibbon_Exec_AtlasRects::operator()(SRibbon_WorkRecord *work)
		{
			QW_PROFILE_SCOPE("operator()");
			const SRibbon_Batch			&B = *work->m_Batch;
			const SRibbon_DrawRequest	&request = *B.m_Request;
			const CExecTiming	timing(request);
			const CRibbonBillboarder	*bb = B.m_Billboarder;
			const u32	v = bb->VerticesPerParticle();
			const u32	V = _Absolute(*work, &SRibbon_Batch::m_VertexOffset, work->m_VertexStart);
			const u32	n = _Window(m_Rects.m_Count, V, v, work->m_ParticleCount);
			if (n == 0)
				return;
			const SRibbonUVFlags	flags = _UVFlags(request);
			const TStridedMemoryView<CFloat4>	o1 = _Moved(m_Rects, V, n * v);
			// The second output is used when it holds all n particles, else dropped for this
			// slice. With n 10, v 4 and V 0, a count of 39 fits 9 particles, so the fill with one
			// output runs instead.
			const bool	O2 = _Window(m_Rects2.m_Count, V, v, n) == n;
			const TStridedMemoryView<CFloat4>	o2 = O2 ? _Moved(m_Rects2, V, n * v) : TStridedMemoryView<CFloat4>();
			const TRibbonIndexView	entries = _Entries(*work, n);
			const bool	U = request.m_TextureUStreamId != kInvalidIndex;
			const TRibbonPageTable<float>	ids = B.Table(&SRibbonPageStreams::m_AtlasIds);
			const TRibbonPageTable<float>	us = B.Table(&SRibbonPageStreams::m_TextureUs);
			// Without an atlas just the first output is filled and the second is left as it was.
			if (_HasAtlas(request))
			{
				const TRectangleMapper<float>	mapper(*request.m_Atlas);
				if (!U)
				{
					if (O2)
						bb->FillUVRemapsFromAtlasX2(o1, o2, entries, ids, mapper, flags);
					else
						bb->FillUVRemapsFromAtlas(o1, entries, ids, mapper, flags);
				}
				else if (O2)
					bb->FillUVRemapsFromAtlasTextureUX2(o1, o2, entries, us, ids, mapper, flags);
				else
					bb->FillUVRemapsFromAtlasTextureU(o1, entries, us, ids, mapper, flags);
			}
			else if (U)
				bb->FillUVRemapsFromTextureU(o1, entries, us, flags);
			else
				bb->FillUVRemaps(o1, flags);
		}

		//----------------------------------------------------------------------------

		namespace
		{
			// One input stream over a request's drawn pages, in page order.
			struct SPageStream
			{
				// Null when the page has no data for the stream; Value then returns null and the
				// copy writes zeros.
				const u8	*m_Data;
				u32			m_Count;
				u32			m_Stride;
			};

			// Table from a sorted entry's page number to that page's data for one stream. Build
			// comes first; the other methods read what it left.
			class CPageStreams
			{
			public:
				static constexpr u32	kInline = 32;

				~CPageStreams() { Mem::_RawFree(m_Heap); }

				// False when a table of every page cannot be had.
				bool	Build(const SRibbon_DrawRequest &request, u32 streamId, u32 pageCount)
				{
					SPageStream	*table = m_Inline;
					// Up to 32 pages use the array inside the object; a 33rd moves the whole table
					// to the heap, which the destructor frees.
					if (pageCount > kInline)
					{
						m_Heap = static_cast<SPageStream*>(Mem::_RawAlloc(u64(pageCount) * sizeof(SPageStream), 8));
						if (m_Heap == nullptr)
							return false;
						table = m_Heap;
					}
					m_Table = table;
					m_Count = 0;
					const CParticleStreamToRender_MainMemory	*stream = request.StreamToRender_MainMemory();
					// The test on m_Count keeps the table from overflowing if the stream has more
					// drawn pages than pageCount.
					for (u32 p = 0; stream != nullptr && p < stream->PageCount() && m_Count < pageCount; ++p)
					{
						const SPageEntry	*entry = stream->Page(p);
						// Skipped pages take no slot, since entries number the drawn pages. With
						// page 1 of three culled, page 2 becomes slot 1.
						if (entry->m_Culled || entry->m_Owner == nullptr)
							continue;
						TStridedMemoryView<const u8>	view;
						// A page whose owner lacks this stream still gets a slot, with an empty
						// view; leaving it out would shift all later pages.
						if (streamId < entry->m_Owner->StreamDefs().Count())
							view = entry->m_Owner->StreamView(*entry, streamId);
						table[m_Count++] = SPageStream{ view.Data(), view.Count(), view.Stride() };
					}
					// Fewer pages than expected means page numbers could point past the table, so
					// the caller drops the field.
					return m_Count == pageCount;
				}

				// The value of a sorted entry; null when its page holds no data.
				const u8	*Value(const SRibbonParticleIndex &e) const
				{
					if (e.m_Page >= m_Count)
						return nullptr;
					const SPageStream	&s = m_Table[e.m_Page];
					if (s.m_Data == nullptr || e.m_Particle >= s.m_Count)
						return nullptr;
					// The product is taken in 64 bits. A stride of 0 gives each particle the
					// page's single value.
					return s.m_Data + u64(e.m_Particle) * s.m_Stride;
				}
				// Needs a successful Build with at least one page, which is why the caller tests
				// Count() before using it.
				const SPageStream	&First() const { return m_Table[0]; }
				u32		Count() const { return m_Count; }

			private:
				SPageStream	m_Inline[kInline];
				SPageStream	*m_Heap = nullptr;
				SPageStream	*m_Table = nullptr;
				u32			m_Count = 0;
			};

			// A missing source becomes zeros, so the output does not keep whatever was in the
			// buffer.
			void	_CopyValue(u8 *dst, const u8 *src, u32 size)
			{
				if (src != nullptr)
					memcpy(dst, src, size);
				else
					memset(dst, 0, size);
			}
		}

		// Copies additional particle inputs into their outputs for one slice, once per particle or
		// spread over the particle's vertices. Each field is handled by itself: one that cannot be
		// copied is skipped and the rest still go through.
		void	CRibbon_Exec_CopyField::operator()(SRibbon_WorkRecord *work)
		{
			QW_PROFILE_SCOPE("Drawers::CRibbon_Exec_CopyField");
			const SRibbon_Batch			&B = *work->m_Batch;
			const SRibbon_DrawRequest	&request = *B.m_Request;
			const CExecTiming	timing(request);
			if (request.StreamToRender_MainMemory() == nullptr)
				return;
			const u32	v = B.m_Billboarder->VerticesPerParticle();
			for (u32 f = 0; f < m_Fields.Count(); ++f)
			{
				const SField	&field = m_Fields[f];
				if (field.m_Output.Empty() || field.m_AdditionalInputIndex >= request.m_AdditionalInputs.Count())
					continue;
				const SAdditionalInput	&input = request.m_AdditionalInputs[field.m_AdditionalInputIndex];
				const u32	s = Compiler::BaseTypeDesc(s32(input.m_Type)).m_Size;
				if (!_IsCopySizeSupported(s))
					continue;
				// Built again for each field, as each reads its own stream; its heap table, if it
				// has one, is released at the end of the iteration.
				CPageStreams	pages;
				if (!pages.Build(request, input.m_StreamId, B.m_PageCount) || pages.Count() == 0)
					continue;
				const TOutputView<u8>	&out = field.m_Output;
				// A single value in a tightly packed output can be written as one pattern fill
				// without looking up entries. A wider output stride has other bytes between
				// elements, so it takes the loop.
				const bool	constant = pages.First().m_Stride == 0 && out.m_Stride == s;
				if (!m_PerVertex)
				{
					QW_PROFILE_SCOPE("Drawers::CRibbon_Exec_CopyField (stream - particle)");
					const u32	P = _Absolute(*work, &SRibbon_Batch::m_ParticleOffset, work->m_ParticleStart);
					if (P >= out.m_Count)
						continue;
					// Clipped to the output's end: count 100, P 90 and 20 particles give n = 10.
					const u32	n = out.m_Count - P < work->m_ParticleCount ? out.m_Count - P : work->m_ParticleCount;
					const TRibbonIndexView	entries = _Entries(*work, n);
					if (constant)
					{
						Mem::FillPatternU32(out.At(P), pages.First().m_Data, n, s);
						continue;
					}
					// Output follows sorted order, element P + k taking the value of the k-th
					// sorted entry; past the entries it gets zeros.
					for (u32 k = 0; k < n; ++k)
						_CopyValue(out.At(P + k), k < entries.Count() ? pages.Value(entries[k]) : nullptr, s);
				}
				else
				{
					QW_PROFILE_SCOPE("Drawers::CRibbon_Exec_CopyField (stream - vertex)");
					const u32	V = _Absolute(*work, &SRibbon_Batch::m_VertexOffset, work->m_VertexStart);
					if (V >= out.m_Count || v == 0)
						continue;
					const u32	room = out.m_Count - V < work->m_VertexCount ? out.m_Count - V : work->m_VertexCount;
					// Only whole particles are written: room for 10 elements at v = 4 gives L = 8.
					const u32	L = room - room % v;
					if (L == 0)
						continue;
					if (constant)
					{
						Mem::FillPatternU32(out.At(V), pages.First().m_Data, L, s);
						continue;
					}
					const u32	particles = L / v;
					// Element j holds particle (j + v/2) / v: each block's first half
					// its own value, its second half its successor's; the run's last
					// particle, or the last whose block fits the output, repeats its
					// own (a lone particle fills its whole block). A slice inside its
					// run hands its last half block to the run's next particle. Each
					// particle's value is looked up once for its run of elements.
					const bool	next = work->m_RunEnd > work->m_ParticleStart + work->m_ParticleCount && particles == work->m_ParticleCount &&
									   u64(out.m_Count) - V >= u64(particles + 1) * v;
					// The extra entry belongs to the following slice and is only read here; this
					// slice still writes no further than L.
					const TRibbonIndexView	entries = _Entries(*work, particles + (next ? 1 : 0));
					const u32	half = v / 2;
					u32	j = 0;
					for (u32 k = 0; k < particles; ++k)
					{
						const u8	*value = k < entries.Count() ? pages.Value(entries[k]) : nullptr;
						// With v 4 and 3 particles the ends are 2, 6 and 12: elements 0-1 take
						// particle 0, 2-5 particle 1, 6-11 particle 2. When next is set the last
						// end is 10, leaving elements 10-11 to the block below. j carries on from
						// one particle to the next, so no element is written twice.
						const u32	end = k + 1 < particles || next ? (k + 1) * v - half : L;
						for (; j < end; ++j)
							_CopyValue(out.At(V + j), value, s);
					}
					if (next)
					{
						const u8	*value = particles < entries.Count() ? pages.Value(entries[particles]) : nullptr;
						for (; j < L; ++j)
							_CopyValue(out.At(V + j), value, s);
					}
				}
			}
		}

		//----------------------------------------------------------------------------

		bool	CRibbon_Exec_Indices::IsSorted(const CRibbon_CPU &drawer) const { return IsSortedBy(drawer.m_AutoSort); }

		namespace
		{
			u32		_EffectiveLimit(const CRibbon_Exec_Indices &exec) { return EffectiveVertexLimit(exec.m_VertexLimit, exec.m_Indices32); }

			// Two arrays of 8-byte entries, each rounded up to an even count: 5 particles need 6 x
			// 16 = 96 bytes.
			u32		_KeyBytes(u32 n) { return ((n + 1) & ~1u) * 16; }
		}

		// The unsorted path: writes the indices of one slice. Index and vertex starts are both
		// made absolute, as the buffer is shared by the batches.
		void	CRibbon_Exec_Indices::operator()(SRibbon_WorkRecord *work)
		{
			QW_PROFILE_SCOPE("operator()");
			const u64		startTicks = Timers::ReadTicks();
			const double	startSeconds = Timers::WallClockSeconds();
			const SRibbon_Batch			&B = *work->m_Batch;
			const CRibbonBillboarder	*bb = B.m_Billboarder;
			const u32	I = _Absolute(*work, &SRibbon_Batch::m_IndexOffset, work->m_IndexStart);
			const u32	V = _Absolute(*work, &SRibbon_Batch::m_VertexOffset, work->m_VertexStart);
			FillIndexRun(m_Indices, m_IndexCount, m_Indices32, m_VertexLimit, *bb, I, V, work->m_ParticleCount);
			const u64	cycles = Timers::ElapsedTicks(startTicks, Timers::ReadTicks());
			// Cycles are raised to at least 1, so the drawer is not handed a zero measurement.
			work->m_Drawer->ReportIndexTimings(&B, float(cycles > 1 ? cycles : 1), float(Timers::WallClockSeconds() - startSeconds));
		}

		// Sets up the sorter for the whole draw, for both RunSorted and CreateSortJob. It returns
		// false before changing the sorter if an input is missing or too small, and the caller
		// then must not sort.
		bool	CRibbon_Exec_Indices::PrepareSorter(CRibbon_CPU &drawer)
		{
			const u32	n = drawer.m_TotalParticles;
			const CRibbonBillboarder	*bb = drawer.m_UniformBillboarder;
			// One billboarder for all particles is required, as a single index pattern serves them
			// all. The scratch has to hold both key arrays, and each particle needs its vertex
			// offset.
			if (!HasIndexBuffer() || bb == nullptr || n == 0 || m_Scratch == nullptr || m_ScratchSize < _KeyBytes(n) || drawer.m_ParticleVertexOffsets.Count() < n)
				return false;
			const u32	i = bb->IndicesPerParticle();
			// The pattern lives in the exec, not on the stack, because the sorter keeps a view of
			// it that jobs may read after this call. The heap array is resized when the index
			// count per particle changes.
			u32	*pattern = m_InlinePattern;
			if (i > kInlinePattern)
			{
				if (m_Pattern.Count() != i && !m_Pattern.Resize(i))
					return false;
				pattern = m_Pattern.Data();
			}
			bb->FillIndexPattern(TMemoryView<u32>(pattern, i));
			CTriangleSorterParallel	&s = m_Sorter;
			s.m_IndexFormat = m_Indices32 ? CTriangleSorter::U32 : CTriangleSorter::U16;
			// Just the view matching the index width is set; the other is emptied so nothing
			// remains from an earlier setup.
			s.m_Indices32 = m_Indices32 ? TMemoryView<u32>(static_cast<u32*>(m_Indices), m_IndexCount) : TMemoryView<u32>();
			s.m_Indices16 = m_Indices32 ? TMemoryView<u16>() : TMemoryView<u16>(static_cast<u16*>(m_Indices), m_IndexCount);
			s.m_IndexCapacity = m_IndexCount;
			s.m_VertexCount = _EffectiveLimit(*this);
			s.m_IndexPattern = TMemoryView<const u32>(pattern, i);
			s.m_Indirection = TMemoryView<const u32>(drawer.m_ParticleVertexOffsets.Data(), drawer.m_ParticleVertexOffsets.Count());
			s.m_VerticesPerElement = bb->VerticesPerParticle();
			// Tubes with their quad centres sort each particle's quads as well,
			// inline or in parallel alike.
			if (!drawer.m_TubePlaneOffsets.Empty())
			{
				s.m_Mode = CTriangleSorter::IndirectionTubeQuads;
				s.m_TubeQuadCenters = TMemoryView<const CFloat4>(drawer.m_TubePlaneOffsets.Data(), drawer.m_TubePlaneOffsets.Count());
			}
			else
			{
				s.m_Mode = CTriangleSorter::Indirection;
				s.m_TubeQuadCenters = TMemoryView<const CFloat4>();
			}
			const SRibbonPageStreams	*pages = drawer.m_PageViews.Data();
			const u32	pageCount = drawer.m_PageViews.Count();
			// Sort values only when every drawn page has them (a stream of another
			// type gives none): otherwise by distance.
			bool	byPosition = drawer.m_SortByPosition;
			// One drawn page lacking sort values switches the whole draw to distances, since keys
			// of two kinds cannot be ordered against each other. A drawn page with 100 positions
			// and 60 values does so; a page with nothing drawn is ignored.
			for (u32 p = 0; p < pageCount && !byPosition; ++p)
				byPosition = pages[p].m_DrawnCount != 0 && pages[p].m_Extra.Count() < pages[p].m_Positions.Count();
			if (byPosition)
			{
				s.m_KeySource = CTriangleSorter::Positions;
				s.m_ViewPosition = m_SortOrigin;
				s.m_PagePositions = SRibbonPageStreams::Table(pages, pageCount, &SRibbonPageStreams::m_Positions);
			}
			else
			{
				s.m_KeySource = CTriangleSorter::SortValues;
				s.m_PageSortValues = SRibbonPageStreams::Table(pages, pageCount, &SRibbonPageStreams::m_Extra);
			}
			s.m_PageEnabledMasks = SRibbonPageStreams::Table(pages, pageCount, &SRibbonPageStreams::m_Enabled);
			// The stride is the size of the page struct, so the view walks the m_DrawnCount
			// members in place without a copy.
			s.m_PageDrawnCounts = TStridedMemoryView<const u32>(pages != nullptr ? &pages->m_DrawnCount : nullptr, pageCount, sizeof(SRibbonPageStreams));
			s.m_ElementCount = n;
			// The sorter holds on to the drawer's address, so the drawer has to outlive the sort
			// and its jobs.
			s.m_JobTimingCallback = TBoundCallback<float, float>::Make<CRibbon_CPU, &CRibbon_CPU::ReportSortTimings>(&drawer);
			return true;
		}

		// Sorts on the calling thread, using the same setup as the job version: fill the keys,
		// radix sort them, then let the sorter finish from the sorted entries.
		void	CRibbon_Exec_Indices::RunSorted(CRibbon_CPU *drawer)
		{
			QW_PROFILE_SCOPE("operator()");
			if (!PrepareSorter(*drawer))
				return;
			// Fill the second half, sort into the first: the sorted entries stay at
			// the scratch's start, where the slicing reads them.
			const u32	n = drawer->m_TotalParticles;
			SSortEntry	*sorted = static_cast<SSortEntry*>(m_Scratch);
			SSortEntry	*keys = sorted + CTriangleSorter::Even(n);
			m_Sorter.FillSource(0, n, &keys);
			// Each entry is sorted as a single 64-bit number, so the entry's layout decides the
			// order and must stay 8 bytes.
			ParallelSort::RadixSortKeys(reinterpret_cast<u64*>(keys), n, reinterpret_cast<u64*>(sorted));
			m_Sorter.Finished(TMemoryView<SSortEntry>(sorted, n));
		}

		TMemoryView<const SSortEntry>	CRibbon_Exec_Indices::SortedParticles(const CRibbon_CPU &drawer) const
		{
			// Makes the same scratch test as PrepareSorter, so a scratch too small to sort in
			// yields an empty view. It cannot tell whether the sort has run: read the entries
			// after RunSorted or the sort jobs have ended.
			if (!IsSorted(drawer) || m_Scratch == nullptr || m_ScratchSize < _KeyBytes(drawer.m_TotalParticles))
				return TMemoryView<const SSortEntry>();
			return TMemoryView<const SSortEntry>(static_cast<const SSortEntry*>(m_Scratch), drawer.m_TotalParticles);
		}

		PAsynchronousJob	CreateSortJob(CRibbon_Exec_Indices &exec, CRibbon_CPU &drawer, CAsynchronousJob *prerequisite)
		{
			// The pools are tested first, so the sorter is left alone when no job can be made. An
			// empty job tells the caller that no sort was launched.
			if (CRenderHelpersInternals::m_TaskPools == nullptr || !exec.PrepareSorter(drawer))
				return PAsynchronousJob();
			// The jobs work in the exec's sorter and scratch, so both must stay alive and
			// untouched until they finish.
			return exec.m_Sorter.LaunchJobs(kSortJobMinSize, CRenderHelpersInternals::m_TaskPools->m_TriangleSortJobs, exec.m_Scratch, prerequisite);
		}

		u32		IndicesScratchSize(const CRibbon_Exec_Indices &exec, const CRibbon_CPU &drawer)
		{
			// Mode 0 turns sorting off, a negative mode follows the drawer's automatic choice, and
			// a positive one sorts regardless.
			if (exec.m_SortMode == 0 || (exec.m_SortMode < 0 && !drawer.m_AutoSort))
				return 0;
			const u32	n = drawer.m_TotalParticles;
			// The first term is what _KeyBytes asks for; the second adds 4 bytes per particle,
			// rounded up to a multiple of four particles. For 5 particles: 96 + 32 = 128 bytes.
			return ((n + 1) & ~1u) * 16 + ((n + 3) & ~3u) * 4;
		}

		bool	AddIndicesExec(CRibbon_Exec_Indices &exec, CRibbon_CPU &drawer, void *scratch, u32 scratchSize)
		{
			// Cleared first, so an exec used again without sorting does not keep a pointer to an
			// earlier scratch.
			exec.m_Scratch = nullptr;
			exec.m_ScratchSize = 0;
			if (exec.IsSorted(drawer))
			{
				exec.m_Scratch = scratch;
				exec.m_ScratchSize = scratchSize;
				// A sorted exec goes on its own list, as it needs all particles at once; an
				// unsorted one joins the callbacks run per work record. The drawer stores the
				// exec's address either way, so the exec must outlive the draw.
				drawer.m_SortedIndicesExecs.PushBack(&exec);
			}
			else
				drawer.m_ExecBatch.Add(CRibbon_CPU::CWorkCallbacks::SExecCallback::Make<CRibbon_Exec_Indices, &CRibbon_Exec_Indices::operator()>(&exec));
			return true;
		}
	}
}
