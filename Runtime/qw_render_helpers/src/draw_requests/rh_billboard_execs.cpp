// The CPU billboard execs: what each page (or the whole batch) hands the
// billboarders, and the depth sort of the index buffers.
#include "rh_billboard_cpu.h"
#include "rh_task_pools.h"
#include "rh_render_helpers.h"
#include "rh_drawer_common.h"

#include "kr_assert.h"
#include "kr_scheduler.h"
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
			// Unbound axis, size and texture-id streams read this (stride 0).
			alignas(16) const float	kZeroConstant[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
			// The smallest job size CreateSortJob hands to the sorter's LaunchJobs. RunSorted
			// sorts on the calling thread and does not use it.
			constexpr u32	kSortJobMinSize = 2048;

			// The stride is 0, so every index lands on the same 16 bytes and `count` only tells
			// the reader how many elements it may ask for. T must fit in those 16 bytes, since a
			// larger type would read past the array.
			template<typename T>
			TStridedMemoryView<const T>	_Zero(u32 count) { return TStridedMemoryView<const T>(reinterpret_cast<const T*>(kZeroConstant), count, 0); }

			// Vertices a page writes into an output of `count` vertices.
			u32		_VertexWindow(u32 count, const SBillboard_ExecPage &page)
			{
				const u32	v = page.m_Billboarder->VerticesPerParticle();
				const u32	V = page.m_VertexOffset;
				// This has to come before the division: count - V is unsigned and would wrap to a
				// huge number for a page that starts past the end, and v divides below.
				if (V >= count || v == 0)
					return 0;
				// Only whole particles are written. With count = 10, V = 4 and v = 4, fit is 6 / 4
				// = 1, so a page with 3 rendered particles gets a window of 4 vertices and the
				// last 2 stay untouched.
				const u32	fit = (count - V) / v;
				const u32	e = page.m_Page->m_RenderedCount;
				return v * (fit < e ? fit : e);
			}

			// Accepts elements of one to four 32-bit lanes. For another size
			// CBillboard_Exec_CopyField skips the field and leaves its output unwritten.
			bool	_IsAdditionalInputTypeSizeSupported(u32 size)
			{
				if (size == 4 || size == 8 || size == 12 || size == 16)
					return true;
				// Reported in every build: a layer declaring such an input renders
				// without it, which its author must hear of.
				static bool	s_Ignored = false;
				// The flag is static, so it is shared by all layers and pages. Once it is set the
				// handler is not called again, but the answer below is still false each time.
				if (!s_Ignored && Assert::HandleSiteFormat(&s_Ignored, QW_SOURCE_FILE, __PRETTY_FUNCTION__, __LINE__, "false", "false", "Unsupported type"))
					QW_DEBUG_BREAK();
				return false;
			}
		}

		//----------------------------------------------------------------------------

		bool	CBillboard_Exec_Geometry::OutputsAgree() const
		{
			// Positions set the count the other two must match. Without positions it is 0, so
			// normals or tangents bound alone are compared with 0.
			const u32	count = m_Positions.Empty() ? 0 : m_Positions.m_Count;
			if (m_Positions.Empty() && m_Normals.Empty() && m_Tangents.Empty())
				return false;
			return (m_Positions.Empty() || m_Positions.m_Count == count) && (m_Normals.Empty() || m_Normals.m_Count == count) && (m_Tangents.Empty() || m_Tangents.m_Count == count);
		}

		// Billboards one page into its own window of the shared outputs. The window is measured on
		// the positions alone and reused for normals and tangents, so the bound outputs must have
		// equal counts, which is what OutputsAgree checks.
		void	CBillboard_Exec_Geometry::operator()(SBillboard_ExecPage *page)
		{
			QW_PROFILE_SCOPE("operator()");
			const SBillboard_DrawRequest	&request = *page->m_Request;
			const CExecTiming	timing(request);
			const u32	w = _VertexWindow(m_Positions.m_Count, *page);
			if (w == 0)
				return;
			const SPageEntry	&entry = *page->m_Page;
			const u32			V = page->m_VertexOffset;
			const u32			n = entry.m_ParticleCount;
			SBillboardingBatch	batch;
			// The view starts at the page's first vertex, so the billboarder counts from 0 and
			// knows nothing of the other pages. The stride stays that of the whole output, which
			// lets the streams be interleaved.
			batch.m_OutPositions = TStridedMemoryViewWithFootprint<CFloat3>(m_Positions.At(V), w, m_Positions.m_Stride, m_Positions.m_Footprint);
			if (!m_Normals.Empty())
				batch.m_OutNormals = TStridedMemoryViewWithFootprint<CFloat3>(m_Normals.At(V), w, m_Normals.m_Stride, m_Normals.m_Footprint);
			else
				batch.m_OutNormals = TStridedMemoryViewWithFootprint<CFloat3>(nullptr, 0, 0, 12);
			if (!m_Tangents.Empty())
				batch.m_OutTangents = TStridedMemoryView<CFloat4>(m_Tangents.At(V), w, m_Tangents.m_Stride);
			else
				batch.m_OutTangents = TStridedMemoryView<CFloat4>(nullptr, 0, 0);
			batch.m_Positions = PageStream<CFloat3>(entry, request.m_PositionStreamId, BaseType_Float3);
			// An unbound axis becomes n zero vectors instead of an empty view, so the billboarder
			// can read an axis for each particle either way.
			batch.m_Axis0 = request.m_AxisStreamId == kInvalidIndex ? _Zero<CFloat3>(n) : PageStream<CFloat3>(entry, request.m_AxisStreamId, BaseType_Float3);
			batch.m_Axis1 = request.m_NormalAxisStreamId == kInvalidIndex ? _Zero<CFloat3>(n) : PageStream<CFloat3>(entry, request.m_NormalAxisStreamId, BaseType_Float3);
			// Just one of m_Sizes and m_Sizes2 is filled. Bit 0 of the size flags says the stream
			// holds two floats per particle; an unbound size reads as a single 0 per particle,
			// whatever the flag says.
			if (request.m_SizeStreamId == kInvalidIndex)
				batch.m_Sizes = _Zero<float>(n);
			else if ((request.m_SizeFlags & 1) != 0)
				batch.m_Sizes2 = PageStream<CFloat2>(entry, request.m_SizeStreamId, BaseType_Float2);
			else
				batch.m_Sizes = PageStream<float>(entry, request.m_SizeStreamId, BaseType_Float);
			// The test below reads element 0 alone, so the view may be dropped only where that
			// element speaks for the whole page. With several distinct rotations a first value of
			// 0 proves nothing about the others.
			batch.m_Rotations = PageStream<float>(entry, request.m_RotationStreamId, BaseType_Float);
			// A constant or lone rotation of exactly 0 is no rotation at all.
			if (!batch.m_Rotations.Empty() && (batch.m_Rotations.Virtual() || n == 1) && batch.m_Rotations[0] == 0.0f)
				batch.m_Rotations = TStridedMemoryView<const float>();
			batch.m_Enabled = PageStream<u8>(entry, request.m_EnabledStreamId, BaseType_Bool);
			batch.m_ScreenScale = CFloat2(1.0f);
			batch.m_NormalsBendingFactor = request.m_NormalBendingFactor;
			// Bits 3 and 4 of the request flags are the U and V flips. CBillboard_Exec_Texcoords
			// reads the same two bits, and both must change together.
			batch.m_FlipU = (request.m_Flags >> 3) & 1;
			batch.m_FlipV = (request.m_Flags >> 4) & 1;
			SBillboardingView	view;
			view.m_BillboardingMatrix = m_ViewMatrix;
			page->m_Billboarder->Billboard(view, batch);
			// Scales in place, so it has to follow Billboard, which writes these positions. It
			// covers only the w vertices of this page and leaves the windows of other pages alone.
			UniformScaleStream(TStridedMemoryView<CFloat3>(batch.m_OutPositions.Data(), w, m_Positions.m_Stride), m_Scale);
		}

		//----------------------------------------------------------------------------

		bool	CBillboard_Exec_Texcoords::OutputsAgree() const { return OutputPairAgrees(m_Texcoords, m_Texcoords2); }

		// Writes one page's texture coordinates by one of two routes: through the atlas
		// rectangles, picked by texture id, or as plain coordinates with the second set zeroed.
		// The atlas route returns early, so the two never mix for a page.
		void	CBillboard_Exec_Texcoords::operator()(SBillboard_ExecPage *page)
		{
			QW_PROFILE_SCOPE("operator()");
			const SBillboard_DrawRequest	&request = *page->m_Request;
			const CExecTiming	timing(request);
			// One window serves both sets on the atlas route, measured on the first set if it is
			// bound. That holds only while the two counts agree, see OutputsAgree.
			const u32	L = !m_Texcoords.Empty() ? m_Texcoords.m_Count : m_Texcoords2.m_Count;
			const u32	w = _VertexWindow(L, *page);
			if (w == 0)
				return;
			const SPageEntry	&entry = *page->m_Page;
			const u32			V = page->m_VertexOffset;
			const CBillboarder	*bb = page->m_Billboarder;
			const TStridedMemoryView<const u8>	enabled = PageStream<u8>(entry, request.m_EnabledStreamId, BaseType_Bool);
			const bool	flipU = ((request.m_Flags >> 3) & 1) != 0;
			const bool	flipV = ((request.m_Flags >> 4) & 1) != 0;
			auto	window = [&](const TOutputView<CFloat2> &out) { return TStridedMemoryView<CFloat2>(out.At(V), w, out.m_Stride); };
			const CRectangleList	*atlas = request.m_Atlas.Get();
			// An atlas without rectangles counts as no atlas, since there would be nothing for an
			// id to select. m_SkipAtlas forces the plain route even when the request has one.
			if (atlas != nullptr && atlas->m_Corners.Count() != 0 && !m_SkipAtlas)
			{
				// With no texture id stream each particle reads id 0.
				const TStridedMemoryView<const float>	ids = request.m_TextureIDStreamId == kInvalidIndex ? _Zero<float>(entry.m_ParticleCount) : PageStream<float>(entry, request.m_TextureIDStreamId, BaseType_Float);
				const TRectangleMapper<float>	mapper(*atlas);
				if (!m_Texcoords.Empty())
				{
					if (!m_Texcoords2.Empty())
						bb->FillTexcoordsFromAtlasX2(window(m_Texcoords), window(m_Texcoords2), ids, enabled, mapper, flipU, flipV);
					else
						bb->FillTexcoordsFromAtlas(window(m_Texcoords), ids, enabled, mapper, flipU, flipV);
				}
				// The raw set gets the plain coordinates next to the atlas ones, and only if the
				// request carries bit 7 of the cache flags. Its count is not part of OutputsAgree,
				// so its start is checked and its window measured anew.
				if (!m_RawTexcoords.Empty() && request.m_CacheFlagBit7 != 0 && V < m_RawTexcoords.m_Count)
				{
					const u32	rw = _VertexWindow(m_RawTexcoords.m_Count, *page);
					bb->FillTexcoords(TStridedMemoryView<CFloat2>(m_RawTexcoords.At(V), rw, m_RawTexcoords.m_Stride), flipU, flipV);
				}
				return;
			}
			if (!m_Texcoords.Empty())
				bb->FillTexcoords(window(m_Texcoords), flipU, flipV);
			// Without an atlas there is nothing to put in the second set, so it is cleared instead
			// of keeping old buffer contents.
			if (!m_Texcoords2.Empty() && V < m_Texcoords2.m_Count)
			{
				const u32	w2 = _VertexWindow(m_Texcoords2.m_Count, *page);
				// At stride 0 all vertices share one element, and w2 * 0 would clear nothing. The
				// 8 bytes are the two floats of that element.
				if (m_Texcoords2.m_Stride == 0)
					memset(static_cast<void*>(m_Texcoords2.m_Data), 0, 8);
				else
					memset(static_cast<void*>(m_Texcoords2.At(V)), 0, u64(w2) * m_Texcoords2.m_Stride);
			}
		}

		//----------------------------------------------------------------------------

		bool	SCopyFieldOutputs::OutputsAgree() const { return FieldOutputsAgree(m_Fields); }

		// Copies the additional inputs of one page, either spread over each particle's vertices or
		// as one element per particle. A field that cannot be resolved is skipped by itself and
		// the remaining ones are still copied.
		void	CBillboard_Exec_CopyField::operator()(SBillboard_ExecPage *page)
		{
			QW_PROFILE_SCOPE("Drawers::CBillboard_Exec_CopyField");
			const SBillboard_DrawRequest	&request = *page->m_Request;
			const CExecTiming	timing(request);
			const SPageEntry	&entry = *page->m_Page;
			const TStridedMemoryView<const u8>	enabled = PageStream<u8>(entry, request.m_EnabledStreamId, BaseType_Bool);
			QW_PROFILE_SCOPE(m_PerVertex ? "Drawers::CBillboard_Exec_CopyField (vertex)" : "Drawers::CBillboard_Exec_CopyField (particle)");
			for (u32 f = 0; f < m_Fields.Count(); ++f)
			{
				const SField	&field = m_Fields[f];
				// The index was chosen outside this request, and requests in a batch may declare
				// different numbers of inputs, so it is checked for each page.
				if (field.m_AdditionalInputIndex >= request.m_AdditionalInputs.Count())
					continue;
				const SAdditionalInput	&input = request.m_AdditionalInputs[field.m_AdditionalInputIndex];
				const u32	size = Compiler::BaseTypeDesc(s32(input.m_Type)).m_Size;
				if (!_IsAdditionalInputTypeSizeSupported(size))
					continue;
				// A page without an owner, or a stream id beyond the owner's streams, gives an
				// empty view, which the next test turns into a skip.
				const TStridedMemoryView<const u8>	source = entry.m_Owner != nullptr && input.m_StreamId < entry.m_Owner->StreamDefs().Count() ? entry.m_Owner->StreamView(entry, input.m_StreamId) : TStridedMemoryView<const u8>();
				if (source.Empty() || field.m_Output.Empty())
					continue;
				if (m_PerVertex)
				{
					QW_PROFILE_SCOPE("Copy 4VPP");
					// Measured per field, because each output brings its own count.
					const u32	w = _VertexWindow(field.m_Output.m_Count, *page);
					if (w == 0)
						continue;
					const SStridedMemoryViewRawStorage	dst{ field.m_Output.At(page->m_VertexOffset), w, field.m_Output.m_Stride };
					// The const is dropped only because the raw storage type is shared with the
					// destination. This view is passed as the source.
					const SStridedMemoryViewRawStorage	src{ const_cast<u8*>(source.Data()), source.Count(), source.Stride() };
					page->m_Billboarder->FillAdditionalField(dst, src, size, enabled);
				}
				else
				{
					QW_PROFILE_SCOPE("Copy 1VPP");
					// Elements are per particle here, so the page starts at its particle offset
					// and not at its vertex offset.
					const u32	P = page->m_ParticleOffset;
					const u32	C = field.m_Output.m_Count;
					if (P >= C)
						continue;
					const u32	e = entry.m_RenderedCount;
					// The smaller of the room left and the rendered particles: C = 100, P = 90 and
					// 20 rendered give 10. The test above keeps C - P from wrapping.
					const u32	n = C - P < e ? C - P : e;
					// Every element is addressed by the output's stride.
					u8	*dst = reinterpret_cast<u8*>(field.m_Output.At(P));
					// A constant input has one value for all particles, so the enabled mask does
					// not matter: the value is repeated for the rendered count, stepping the
					// destination only.
					if (source.Stride() == 0)
					{
						for (u32 k = 0; k < n; ++k)
							memcpy(dst + u64(k) * field.m_Output.m_Stride, source.Data(), size);
					}
					else if (source.Stride() == field.m_Output.m_Stride)
						CopyEnabledElements(dst, size, n, source.Data(), source.Stride(), source.Count(), enabled);
				}
			}
		}

		//----------------------------------------------------------------------------

		void	SIndexOutputs::ResetOutputs()
		{
			m_SortMode = -1;
			m_SortOrigin = CFloat3(0.0f);
			m_Indices = nullptr;
			m_IndexCount = 0;
			// The largest u32, so a reset output sets no vertex limit of its own.
			m_VertexLimit = 0xFFFFFFFFu;
			m_Indices32 = false;
			// Only the pointer is forgotten. The scratch comes from the caller of AddIndicesExec
			// and is not freed here.
			m_Scratch = nullptr;
			m_ScratchSize = 0;
		}

		// The scratch size, the key views and the registration all ask this one question, so they
		// agree on whether a batch is sorted.
		bool	CBillboard_Exec_Indices::IsSorted(const CBillboard_CPU &drawer) const { return IsSortedBy(drawer.m_AutoSort); }

		namespace
		{
			// Built from the same limit and index width that _FillRun passes on, so the sorted and
			// unsorted paths work from the same inputs.
			u32		_EffectiveLimit(const CBillboard_Exec_Indices &exec) { return EffectiveVertexLimit(exec.m_VertexLimit, exec.m_Indices32); }

			void	_FillRun(const CBillboard_Exec_Indices &exec, const CBillboarder *bb, u32 I, u32 V, u32 n)
			{
				FillIndexRun(exec.m_Indices, exec.m_IndexCount, exec.m_Indices32, exec.m_VertexLimit, *bb, I, V, n);
			}
		}

		// The unsorted path, run per page. Each page fills its own run from its index and vertex
		// offsets, so pages do not depend on one another's order.
		void	CBillboard_Exec_Indices::operator()(SBillboard_ExecPage *page)
		{
			QW_PROFILE_SCOPE("operator()");
			const u64		startTicks = Timers::ReadTicks();
			const double	startSeconds = Timers::WallClockSeconds();
			_FillRun(*this, page->m_Billboarder, page->m_IndexOffset, page->m_VertexOffset, page->m_Page->m_RenderedCount);
			const u64	cycles = Timers::ElapsedTicks(startTicks, Timers::ReadTicks());
			// The cast is unchecked: this exec may be registered only with a CBillboard_CPU, as
			// AddIndicesExec does.
			static_cast<CBillboard_CPU*>(page->m_Drawer)->ReportIndexTimings(float(cycles), float(Timers::WallClockSeconds() - startSeconds));
		}

		void	CBillboard_Exec_Indices::WriteUnsorted(const CBillboard_CPU &drawer)
		{
			u32	V = 0, I = 0;
			for (u32 r = 0; r < drawer.m_Requests.Count(); ++r)
			{
				const SBillboard_DrawRequest	*request = drawer.m_Requests[r];
				// The mode is tested before it indexes the table. A request without a billboarder
				// is passed over and moves neither offset.
				const CBillboarder	*bb = request->m_Mode < __MaxBillboardModes ? drawer.m_Billboarders[request->m_Mode] : nullptr;
				if (bb == nullptr)
					continue;
				_FillRun(*this, bb, I, V, request->m_EnabledParticleCount);
				// With 4 vertices and 6 indices per particle, a first request of 3 particles
				// leaves V = 12 and I = 18 for the next one.
				V += request->m_EnabledParticleCount * bb->VerticesPerParticle();
				I += request->m_EnabledParticleCount * bb->IndicesPerParticle();
			}
		}

		// Points the sorter at the batch's buffers and keys. True means the caller may sort; on
		// false it must not, either because there is no usable buffer or because the unsorted
		// indices have already been written here.
		bool	CBillboard_Exec_Indices::PrepareSorter(CBillboard_CPU &drawer)
		{
			if (!HasIndexBuffer())
				return false;
			// Without complete keys an order cannot be computed, so the particles are still
			// indexed, in request order.
			if (!drawer.SortInputsComplete())
			{
				WriteUnsorted(drawer);
				return false;
			}
			CTriangleSorterParallel	&s = m_Sorter;
			s.m_IndexFormat = m_Indices32 ? CTriangleSorter::U32 : CTriangleSorter::U16;
			// One of the two views is filled and the other emptied, since the sorter outlives a
			// call and the index width may have changed.
			s.m_Indices32 = m_Indices32 ? TMemoryView<u32>(static_cast<u32*>(m_Indices), m_IndexCount) : TMemoryView<u32>();
			s.m_Indices16 = m_Indices32 ? TMemoryView<u16>() : TMemoryView<u16>(static_cast<u16*>(m_Indices), m_IndexCount);
			s.m_IndexCapacity = m_IndexCount;
			s.m_VertexCount = _EffectiveLimit(*this);
			if (drawer.m_MixedIndexCounts)
			{
				// The size asked for is the one IndicesScratchSize returns for a mixed batch; the
				// uniform branch has its own, smaller unit of particles.
				if (m_Scratch == nullptr || m_ScratchSize < CTriangleSorter::ScratchBufferSize(drawer.m_TotalIndices))
					return false;
				s.m_Mode = CTriangleSorter::PointsNoIndices;
				s.m_PageIndexPatterns = TMemoryView<const TMemoryView<const u32>>(drawer.m_PageIndexPatterns.Data(), drawer.m_PageIndexPatterns.Count());
				s.m_PageVerticesPerElement = TMemoryView<const u32>(drawer.m_PageVertexCounts.Data(), drawer.m_PageVertexCounts.Count());
				s.m_TriangleIndexCount = drawer.m_TotalIndices;
				// Drops the pattern a former uniform batch may have left, as mixed batches use one
				// pattern per page.
				s.m_IndexPattern = TMemoryView<const u32>();
			}
			else
			{
				const CBillboarder	*bb = drawer.m_UniformBillboarder;
				if (bb == nullptr || m_Scratch == nullptr || m_ScratchSize < CTriangleSorter::KeyBufferSize(drawer.m_TotalParticles))
					return false;
				const u32	i = bb->IndicesPerParticle();
				if (!m_Pattern.Resize(i))
				{
					WriteUnsorted(drawer);		// without a pattern the sort would write nothing
					return false;
				}
				bb->FillIndexPattern(TMemoryView<u32>(m_Pattern.Data(), i));
				s.m_Mode = CTriangleSorter::Elements;
				// The sorter keeps a view into m_Pattern, so the pattern must not be resized until
				// the sort, including any launched job, is over.
				s.m_IndexPattern = TMemoryView<const u32>(m_Pattern.Data(), m_Pattern.Count());
				s.m_VerticesPerElement = bb->VerticesPerParticle();
			}
			s.m_ElementCount = drawer.m_TotalParticles;
			// Keys come either from distances to m_SortOrigin or from the values the drawer
			// collected. The page views point into the drawer's arrays, which must stay unchanged
			// until the sort ends.
			if (drawer.m_SortByPosition)
			{
				s.m_KeySource = CTriangleSorter::Positions;
				s.m_ViewPosition = m_SortOrigin;
				s.m_PagePositions = TStridedMemoryView<const TStridedMemoryView<const CFloat3>>(drawer.m_SortPositions.Data(), drawer.m_SortPositions.Count());
			}
			else
			{
				s.m_KeySource = CTriangleSorter::SortValues;
				s.m_PageSortValues = TStridedMemoryView<const TStridedMemoryView<const float>>(drawer.m_SortKeys.Data(), drawer.m_SortKeys.Count());
			}
			s.m_PageEnabledMasks = TStridedMemoryView<const TStridedMemoryView<const u8>>(drawer.m_SortEnabled.Data(), drawer.m_SortEnabled.Count());
			s.m_PageDrawnCounts = TStridedMemoryView<const u32>(drawer.m_SortEnabledCounts.Data(), drawer.m_SortEnabledCounts.Count());
			return true;
		}

		// Sorts the whole batch on the calling thread, once and not per page. CreateSortJob is the
		// counterpart that spreads the same work over jobs.
		void	CBillboard_Exec_Indices::RunSorted(CBillboard_CPU *drawer)
		{
			QW_PROFILE_SCOPE("Drawers::CBillboard_Exec_Indices (sorted)");
			if (!HasIndexBuffer())
				return;
			const u64		startTicks = Timers::ReadTicks();
			const double	startSeconds = Timers::WallClockSeconds();
			if (!PrepareSorter(*drawer))
				return;
			if (drawer->m_MixedIndexCounts)
				m_Sorter.SortPointsNoIndices(m_Scratch);
			else
			{
				// Fill the second half, sort into the first: the sorted keys stay at
				// the scratch's start, where the slicing reads them.
				const u32	n = drawer->m_TotalParticles;
				SSortEntry	*sorted = static_cast<SSortEntry*>(m_Scratch);
				// Keys and result each take a run of the scratch, which is why PrepareSorter
				// checks its size before this point.
				SSortEntry	*keys = sorted + CTriangleSorter::Even(n);
				m_Sorter.FillSource(0, n, &keys);
				// Each entry is sorted as one u64, so SSortEntry must stay 8 bytes wide with the
				// key in the bits that decide the order.
				ParallelSort::RadixSortKeys(reinterpret_cast<u64*>(keys), n, reinterpret_cast<u64*>(sorted));
				m_Sorter.Finished(TMemoryView<SSortEntry>(sorted, n));
			}
			const u64	cycles = Timers::ElapsedTicks(startTicks, Timers::ReadTicks());
			drawer->ReportIndexTimings(float(cycles), float(Timers::WallClockSeconds() - startSeconds));
		}

		// Launches the sort as jobs. An empty result with nothingToSort true needs no further
		// work; an empty one with it false means the sort has not run and is left to the caller.
		PAsynchronousJob	CreateSortJob(CBillboard_Exec_Indices &exec, CBillboard_CPU &drawer, bool &nothingToSort)
		{
			// PrepareSorter stands first so that its unsorted fallback is written even when the
			// particle count would end the function.
			nothingToSort = !exec.PrepareSorter(drawer) || drawer.m_TotalParticles == 0;
			if (nothingToSort || CRenderHelpersInternals::m_TaskPools == nullptr)
				return PAsynchronousJob();
			exec.m_Drawer = &drawer;
			// The jobs end after this function returns, so timings arrive through a callback. It
			// holds the drawer's address, and the drawer, the exec and the scratch must outlive
			// the jobs.
			exec.m_TimingCallback = TBoundCallback<float, float>::Make<CBillboard_CPU, &CBillboard_CPU::ReportIndexTimings>(&drawer);
			exec.m_Sorter.m_JobTimingCallback = exec.m_TimingCallback;
			return exec.m_Sorter.LaunchJobs(kSortJobMinSize, CRenderHelpersInternals::m_TaskPools->m_TriangleSortJobs, exec.m_Scratch, nullptr);
		}

		// The bytes to allocate before AddIndicesExec, 0 for an unsorted batch. Mixed batches are
		// sized by their indices, uniform ones by their particles, matching the tests in
		// PrepareSorter.
		u32		IndicesScratchSize(const CBillboard_Exec_Indices &exec, const CBillboard_CPU &drawer)
		{
			if (!exec.IsSorted(drawer))
				return 0;
			return drawer.m_MixedIndexCounts ? CTriangleSorter::ScratchBufferSize(drawer.m_TotalIndices) : CTriangleSorter::KeyBufferSize(drawer.m_TotalParticles);
		}

		// The sorted keys of a mixed batch, one per triangle: 36 indices give 12 entries. The view
		// aliases the scratch, so it means something only after the sort and while the scratch
		// lives.
		TMemoryView<const SSortEntry>	TriangleKeysView(const CBillboard_Exec_Indices &exec, const CBillboard_CPU &drawer)
		{
			if (!exec.IsSorted(drawer) || !drawer.m_MixedIndexCounts || exec.m_Scratch == nullptr)
				return TMemoryView<const SSortEntry>();
			return TMemoryView<const SSortEntry>(static_cast<const SSortEntry*>(exec.m_Scratch), drawer.m_TotalIndices / 3);
		}

		// The uniform counterpart, one entry per particle. It starts at the scratch's beginning
		// because RunSorted sorts into the first half.
		TMemoryView<const SSortEntry>	ParticleKeysView(const CBillboard_Exec_Indices &exec, const CBillboard_CPU &drawer)
		{
			if (!exec.IsSorted(drawer) || drawer.m_MixedIndexCounts || exec.m_Scratch == nullptr)
				return TMemoryView<const SSortEntry>();
			return TMemoryView<const SSortEntry>(static_cast<const SSortEntry*>(exec.m_Scratch), drawer.m_TotalParticles);
		}

		// Registers the exec on the one of three lists that fits the batch. The lists keep its
		// address, so it must not move or die before the drawer has run. The batch's totals and
		// sort state must be known by now.
		bool	AddIndicesExec(CBillboard_Exec_Indices &exec, CBillboard_CPU &drawer, void *scratch, u32 scratchSize)
		{
			// Cleared first, so an exec reused for an unsorted batch does not keep a pointer to an
			// earlier scratch.
			exec.m_Scratch = nullptr;
			exec.m_ScratchSize = 0;
			if (exec.IsSorted(drawer))
			{
				exec.m_Scratch = scratch;
				exec.m_ScratchSize = scratchSize;
				// A mixed batch runs RunSorted as a callback, a uniform one is queued as an exec
				// for the drawer to sort, and an unsorted one falls to the per-page list below.
				if (drawer.m_MixedIndexCounts)
					drawer.m_ExecIndicesMixed.Add(CBillboard_CPU::CDrawerCallbacks::SExecCallback::Make<CBillboard_Exec_Indices, &CBillboard_Exec_Indices::RunSorted>(&exec));
				else
					drawer.m_SortedIndicesExecs.PushBack(&exec);
			}
			else
				drawer.m_ExecPage.Add(TCallbackList<SBillboard_ExecPage*>::SExecCallback::Make<CBillboard_Exec_Indices, &CBillboard_Exec_Indices::operator()>(&exec));
			return true;
		}
	}
}
