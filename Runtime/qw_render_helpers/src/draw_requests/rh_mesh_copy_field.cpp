// The mesh additional-field copy: each enabled particle's value of an
// additional input to its output position (or its position in its bucket).
#include "rh_mesh_exec_common.h"
#include "rh_billboard_cpu.h"
#include "rh_render_helpers.h"

#include "kr_assert.h"
#include "kr_log.h"
#include "kr_profiler_scope.h"
#include "cp_value_types.h"

#include <cstring>

namespace Flarewisp
{
	namespace Drawers
	{
		namespace
		{
			// Where one field goes: one output for every bucket, or one per
			// bucket (indexed by the position within the bucket).
			struct SDestination
			{
				// One of the two pointers must be set: Locate takes m_PerMesh as valid whenever
				// m_Single is null.
				const TStridedMemoryView<u8>						*m_Single = nullptr;
				const TStridedMemoryView<TStridedMemoryView<u8>>	*m_PerMesh = nullptr;

				// The view and element of output position d; false when it has none.
				bool	Locate(const CMesh_CPU &drawer, u32 d, const TStridedMemoryView<u8> *&view, u32 &element) const
				{
					if (m_Single != nullptr)
					{
						view = m_Single;
						element = d;
					}
					else
					{
						const bool	indexed = !drawer.m_Indices.Empty();
						// Without an index list there are no buckets to look up, and everything
						// goes to output 0.
						const u32	b = indexed ? MeshExec::BucketOf(drawer, d) : 0;
						if (b >= m_PerMesh->Count())
							return false;
						view = &(*m_PerMesh)[b];
						// Positions run through all buckets, so the bucket's start is taken off: d
						// = 120 in a bucket starting at 100 is element 20.
						element = indexed ? d - drawer.m_PerMeshBufferOffset[b] : d;
					}
					if (view->Empty())
						return false;
					// A position past the end falls on the last element, which keeps the write
					// inside the view; several particles may then share that element.
					if (element >= view->Count())
						element = view->Count() - 1;
					return true;
				}
			};

			// The particles a page contributes, in order: the first k, or the
			// first k whose mask byte is set.
			template<typename _Fn>
			void	_ForEachTaken(const TStridedMemoryView<const u8> &mask, u32 n, u32 k, _Fn &&fn)
			{
				// When the whole page is taken the mask is not needed. When it is used, particles
				// past its count are treated as disabled.
				const bool	masked = k < n && mask.Data() != nullptr && mask.Stride() != 0 && mask.Count() != 0;
				u32	l = 0;
				for (u32 i = 0; i < n && l < k; ++i)
				{
					if (masked && (i >= mask.Count() || mask[i] == 0))
						continue;
					// The callback gets the rank among the taken particles and the position in the
					// page. Mask 0,1,1,0,1 with k = 3 gives the pairs (0,1), (1,2) and (2,4).
					fn(l++, i);
				}
			}

			// One element size's copy of one page; `R` is the index into
			// m_Indices of the page's first particle.
			template<u32 _Size>
			void	CopyFieldElements(const CMesh_CPU &drawer, const SDestination &dst, const TStridedMemoryView<const u8> &source,
									  const TStridedMemoryView<const u8> &mask, u32 n, u32 k, u32 R)
			{
				const u32	*indices = drawer.m_Indices.Data();
				const u32	indexCount = drawer.m_Indices.Count();
				if (indexCount == 0)
				{
					// No output positions: the taken particles go one after the
					// other from R.
					const TStridedMemoryView<u8>	*view = nullptr;
					u32	first = 0;
					// Position 0 is looked up only to choose the view. Locate refuses an empty
					// view, so the count minus one below cannot wrap.
					if (!dst.Locate(drawer, 0, view, first))
						return;
					const u32	last = view->Count() - 1;
					if (last < R)
						return;
					// A view of 100 elements with R = 90 has room for 10 more particles; a larger
					// k is cut to that.
					const u32	room = last - R + 1;
					// The view's stride serves as the element size here, so a source that is not
					// constant must be packed at that same stride or nothing is copied.
					CopyEnabledElements(view->Data() + u64(R) * view->Stride(), view->Stride(), k < room ? k : room,
										source.Data(), source.Stride(), n, mask);
					return;
				}
				_ForEachTaken(mask, n, k, [&](u32 l, u32 i) {
					// Particles beyond the end of the index list have no output position and are
					// dropped.
					if (R + l >= indexCount)
						return;
					const TStridedMemoryView<u8>	*view = nullptr;
					u32	element = 0;
					// Exactly _Size bytes are written per element, so with a wider stride the
					// bytes between elements keep their content.
					if (dst.Locate(drawer, indices[R + l], view, element))
						memcpy(view->Data() + u64(element) * view->Stride(), source.Data() + u64(i) * source.Stride(), _Size);
				});
			}

			bool	_ReportUnsupportedSize(const char *function)
			{
				// Shared by all calls: once the assert handler sets it, later unsupported sizes
				// are no longer raised.
				static bool	s_Ignored = false;
				if (!s_Ignored && Assert::HandleSiteFormat(&s_Ignored, QW_SOURCE_FILE, function, __LINE__, "false", "false", "Unsupported type"))
					QW_DEBUG_BREAK();
				return false;
			}

			// The copy of one field for one request's used pages (all of them,
			// or only `onlyPage`); R advances over every page the request draws,
			// copied or not.
			void	_Process(const CMesh_CPU &drawer, const SDestination &dst, u32 f, const SMesh_DrawRequest &request, u32 &R,
							 const SPageEntry *onlyPage, const char *function)
			{
				const CParticleStreamToRender_MainMemory	*stream = request.StreamToRender_MainMemory();
				// Every early exit must call this. R is the base of the next request's particles,
				// so a skipped request that did not move it would shift all the following ones
				// onto wrong positions.
				const auto	advance = [&]() {
					if (onlyPage != nullptr)
						R += onlyPage->m_RenderedCount;
					else if (stream == nullptr)
						R += request.m_EnabledParticleCount;
					else
					{
						for (u32 p = 0; p < stream->PageCount(); ++p)
						{
							const SPageEntry	*e = stream->Page(p);
							// This must stay the same page filter as in the copy loop at the end,
							// or copied and skipped requests would count positions differently.
							if (!e->m_Culled && e->m_Owner != nullptr)
								R += e->m_RenderedCount;
						}
					}
				};
				const CExecTiming	timing(request);
				if (request.m_EnabledParticleCount == 0 || request.m_TotalLODCount == 0 || stream == nullptr || f >= request.m_AdditionalInputs.Count())
				{
					advance();
					return;
				}
				const SAdditionalInput	&input = request.m_AdditionalInputs[f];
				const TMemoryView<const SParticleStreamDef::SStream>	defs = stream->StreamDefs();
				if (input.m_StreamId >= defs.Count())
				{
					advance();
					return;
				}
				const u32	type = defs[input.m_StreamId].m_Type;
				// The types must match exactly, even where their sizes are equal; a mismatch is
				// logged and the field is skipped for this request only.
				if (type != input.m_Type)
				{
					CLog::Log(LogLevel_Error, CRenderHelpersInternals::m_LogClass, "Mesh Additional Field (%u) %s incompatible with Particle Field of Type %s",
							  f, Compiler::BaseTypeName(s32(input.m_Type)), Compiler::BaseTypeName(s32(type)));
					advance();
					return;
				}
				typedef void	(*FCopy)(const CMesh_CPU&, const SDestination&, const TStridedMemoryView<const u8>&, const TStridedMemoryView<const u8>&, u32, u32, u32);
				FCopy	copy = nullptr;
				// The copy depends on the size alone, so types of equal size share one instance,
				// and the fixed size gives memcpy a constant length.
				switch (Compiler::BaseTypeDesc(s32(input.m_Type)).m_Size)
				{
				case 4:		copy = &CopyFieldElements<4>; break;
				case 8:		copy = &CopyFieldElements<8>; break;
				case 12:	copy = &CopyFieldElements<12>; break;
				case 16:	copy = &CopyFieldElements<16>; break;
				default:	_ReportUnsupportedSize(function); break;
				}
				if (copy == nullptr)
				{
					advance();
					return;
				}
				const auto	page = [&](const SPageEntry &entry) {
					const u32	k = entry.m_RenderedCount;
					const TStridedMemoryView<const u8>	source = stream->StreamView(entry, input.m_StreamId);
					// A page without data for this stream copies nothing, but its k positions are
					// still used up below.
					if (!source.Empty())
						copy(drawer, dst, source, PageStream<u8>(entry, request.m_EnabledStreamId, BaseType_Bool), entry.m_ParticleCount, k, R);
					R += k;
				};
				// The page is taken as given, without the culled and owner tests of the loop
				// below; operator_page has already checked the owner.
				if (onlyPage != nullptr)
				{
					page(*onlyPage);
					return;
				}
				for (u32 p = 0; p < stream->PageCount(); ++p)
				{
					const SPageEntry	*entry = stream->Page(p);
					if (!entry->m_Culled && entry->m_Owner != nullptr)
						page(*entry);
				}
			}

			// Every entry of the list in use: the single-output list when it has
			// entries, else the per-bucket one.
			template<typename _Fn>
			void	_ForEachField(const CMesh_Exec_CopyField &exec, _Fn &&fn)
			{
				// OutputsAgree accepts only one filled list; if both were filled, the per-bucket
				// entries would be ignored here.
				if (!exec.m_FieldsToCopy.Empty())
				{
					for (u32 e = 0; e < exec.m_FieldsToCopy.Count(); ++e)
					{
						const SMesh_CopyFieldOutput	&entry = exec.m_FieldsToCopy[e];
						SDestination	dst;
						dst.m_Single = &entry.m_Output;
						fn(dst, entry.m_AdditionalInputIndex);
					}
					return;
				}
				for (u32 e = 0; e < exec.m_PerMeshFieldsToCopy.Count(); ++e)
				{
					const SMesh_CopyFieldPerMeshOutput	&entry = exec.m_PerMeshFieldsToCopy[e];
					SDestination	dst;
					dst.m_PerMesh = &entry.m_PerMeshOutputs;
					fn(dst, entry.m_AdditionalInputIndex);
				}
			}
		}

		// Compares the total element count of the entries. A per-bucket entry counts as the sum of
		// its buckets, so 40 + 60 agrees with another entry's 100.
		bool	CMesh_Exec_CopyField::OutputsAgree() const
		{
			// True both when neither list has entries and when both have, so exactly one must be
			// in use.
			if (m_FieldsToCopy.Empty() == m_PerMeshFieldsToCopy.Empty())
				return false;
			u64	total = 0;
			const u32	entries = m_FieldsToCopy.Empty() ? m_PerMeshFieldsToCopy.Count() : m_FieldsToCopy.Count();
			for (u32 e = 0; e < entries; ++e)
			{
				u64	t = 0;
				if (!m_FieldsToCopy.Empty())
					t = m_FieldsToCopy[e].m_Output.Count();
				else
				{
					const TStridedMemoryView<TStridedMemoryView<u8>>	&outputs = m_PerMeshFieldsToCopy[e].m_PerMeshOutputs;
					for (u32 b = 0; b < outputs.Count(); ++b)
						t += outputs[b].Count();
				}
				// An entry without room is left out of the comparison: totals 100, 0, 100 agree,
				// while 100, 60 do not.
				if (t == 0)
					continue;
				if (total != 0 && t != total)
					return false;
				total = t;
			}
			return true;
		}

		void	CMesh_Exec_CopyField::operator()(CMesh_CPU *drawer)
		{
			QW_PROFILE_SCOPE("CMesh_Exec_CopyField::operator()");
			_ForEachField(*this, [&](const SDestination &dst, u32 f) {
				// R restarts for each field and then runs through all requests in order, because
				// they share one index list.
				u32	R = 0;
				for (u32 r = 0; r < drawer->m_Requests.Count(); ++r)
					_Process(*drawer, dst, f, *drawer->m_Requests[r], R, nullptr, "Drawers::_CMesh_Exec_CopyField::Process");
			});
		}

		void	CMesh_Exec_CopyField::operator_page(SMesh_ExecPage *page)
		{
			QW_PROFILE_SCOPE("CMesh_Exec_CopyField::operator_page()");
			const CMesh_CPU	&drawer = *static_cast<const CMesh_CPU*>(page->m_Drawer);
			// Returning early needs no advance here: R is local to the call, and the page walk
			// moves m_ParticleOffset itself.
			if (page->m_Page == nullptr || page->m_Page->m_RenderedCount == 0 || page->m_Page->m_Owner == nullptr || page->m_Request->m_TotalLODCount == 0)
				return;
			_ForEachField(*this, [&](const SDestination &dst, u32 f) {
				// The page's own offset replaces the count over earlier requests and pages, so
				// pages can be copied independently. It must therefore be the index of the page's
				// first particle in m_Indices.
				u32	R = page->m_ParticleOffset;
				_Process(drawer, dst, f, *page->m_Request, R, page->m_Page, "Drawers::_CMesh_Exec_CopyField_Page::Process");
			});
		}
	}
}
