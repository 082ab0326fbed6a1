// The EventStream CPU sampler: its creation, its entries (event generation,
// payload elements, duration, field sampling) and the script functions bound
// to them.
#include "sampler_cpu_event_stream_internal.h"
#include "../../Scripts/CPU/scripts_cpu_events_internal.h"

#include "ps_scripts_cpu.h"
#include "ps_scripts_cpu_events.h"

#include "cp_value_types.h"
#include "kr_profiler.h"

#include <cstring>

namespace Flarewisp
{
	// Generates events for a batch of particles, attaches payload values to them and samples
	// stream fields and duration. Generate counts the events, takes a batch number from the
	// evaluation context and stores the event arrays in a record bound under that number, which it
	// also writes to the z of its results. BuildPayloadElement must come after it, because it
	// finds the record again through that z. Duration and SampleField need neither number nor
	// record. Script wrappers at the end forward to these methods, or write zeros when there is no
	// sampler.
	typedef CParticleSamplerDescriptor_EventStream	CDesc;

	CParticleSamplerCPU_EventStream::CParticleSamplerCPU_EventStream(CParticleUpdater_CPU *updater, CResourceDescriptor_EventStream *resource, u32 samplerIndex, u32 usageFlags)
	:	CParticleSamplerCPU(updater, resource, samplerIndex, usageFlags)
	{
	}

	CParticleSamplerCPU_EventStream::~CParticleSamplerCPU_EventStream() {}

	// After the shared creation step, a sampler without a resource is given a default descriptor
	// of its own, so it still has one to run with. If that allocation fails, result becomes null,
	// so callers must test it.
	void	CParticleSamplerCPU_EventStream::Create(PParticleSamplerCPU &result, CParticleUpdater_CPU *updater, u32 samplerIndex, const SParticleDeclaration::SSampler &entry, const void *)
	{
		_Create<CParticleSamplerCPU_EventStream, CResourceDescriptor_EventStream>(result, updater, samplerIndex, entry);
		// An inline stream owns an empty descriptor: it generates nothing.
		if (result != nullptr && result->ResourceDescriptor() == nullptr)
		{
			result->m_SamplerDescriptor = Mem::New<CParticleSamplerDescriptor_EventStream_Default>();
			if (result->m_SamplerDescriptor == nullptr)
				result = nullptr;
		}
	}

	TRefPtr<CParticleSamplerCPU_EventStream>	CParticleSamplerCPU_EventStream::CreateFromResource(CParticleUpdater_CPU *updater, CResourceDescriptor_EventStream *resource, u32 samplerIndex, u32 usageFlags)
	{
		return _CreateFromResource<CParticleSamplerCPU_EventStream>(updater, resource, samplerIndex, usageFlags);
	}

	// The descriptor reports its own size, and that is added only once the kind confirms the cast.
	SMemoryFootprint	CParticleSamplerCPU_EventStream::MemoryFootprint() const
	{
		SMemoryFootprint	fp;
		fp.m_Counters[0] += sizeof(*this);
		const CParticleSamplerDescriptor	*desc = SamplerDescriptor();
		if (desc != nullptr && desc->SamplerKindID() == CParticleSamplerDescriptor_EventStream_Default::ClassSamplerKindID())
			fp.m_Counters[6] += static_cast<const CDesc*>(desc)->MemoryFootprint();
		return fp;
	}

	namespace
	{
		namespace EventsCPU = ParticleScript::CPU;

		u32		KindID() { return CParticleSamplerDescriptor_EventStream_Default::ClassSamplerKindID(); }
		const CDesc	*AsStream(const CParticleSamplerDescriptor *desc) { return static_cast<const CDesc*>(desc); }

		// Run splitting over the effect data the evaluation context carries.
		const CParticleContext	*SplitContext(const CParticleEvaluationContext *context)
		{
			// A null evaluation context must stay null here, as the address of a member of a null
			// object would not be a usable pointer.
			return context != nullptr ? &context->m_ParticleContext : nullptr;
		}

		CStringId	PayloadCacheKey()
		{
			// The key is made from its string once, on first use, and then shared by the find and
			// acquire calls for payload buffers.
			static const CStringId	key(EventsCPU::kEventPayloadCacheKey);
			return key;
		}

		// An input view holding every particle of a batch of n.
		template<typename T>
		bool	Covers(const TStridedMemoryView<T> &view, u32 n) { return view.Data() != nullptr && (view.Stride() == 0 || view.Count() >= n); }

		// The generation of one batch with one descriptor.
		bool	GenerateBatch(const CDesc &desc, CParticleEvaluationContext *context, const TStridedMemoryView<CInt3> &result, const TStridedMemoryView<const CInt2> &previous,
							  const CParticleSamplerCPU_EventStream::CTimeView &start, const CParticleSamplerCPU_EventStream::CTimeView &endOffset)
		{
			QW_PROFILE_SCOPE("_FnGenerateEventFromSamplerImpl");
			const u32	n = result.Count();
			// Takes the current number and advances the counter, so the next batch in this context
			// gets another one: at 3, this batch uses 3 and leaves 4. It is used up even if a
			// later step fails.
			const u32	g = context->m_EventCallCounter++;
			const TStridedMemoryView<const float>	&windowEnd = context->m_TimeWindowEnd;
			u32		total = 0;
			{
				QW_PROFILE_SCOPE("Step #1");
				// The counts are written into result and their sum is returned. That sum sizes the
				// record, so counting has to come before binding and expansion.
				total = desc.CountEvents(start, endOffset, windowEnd, result);
				for (u32 i = 0; i < n; ++i)
				{
					// Moves y on by the previous y: 2 with a previous 10 becomes 12. The sum is
					// formed in 64 bits, so the addition cannot overflow, and the cast brings it
					// back to 32.
					result[i].y() = s32(s64(result[i].y()) + s64(EventStreamSampling::Lane(previous, i).y()));
					// Each particle carries the batch number, which is the link BuildPayloadBatch
					// follows back to the record.
					result[i].z() = s32(g);
				}
			}
			u8	*data = nullptr;
			{
				QW_PROFILE_SCOPE("Step #2");
				// An event takes 12 bytes: three arrays of 4-byte values, each with the padded
				// count. The size is computed in 64 bits so that a count too large for the 32-bit
				// size parameter is caught before the cast; 500,000,000 padded events would need
				// 6,000,000,000 bytes.
				const u64	size = EventsCPU::CEventRecord::InlineSize(0) + 12u * u64(EventsCPU::EventRecordPad(total));
				if (size > 0xFFFFFFFFu)
					return false;
				data = EventsCPU::Internal::BindEventRecord(context, g, u32(size), total);
				if (data == nullptr)
				{
					// Counted as lost: the later steps find no events to kick.
					if (n != 0)
						result[0].z() = -1;
					return false;
				}
			}
			{
				QW_PROFILE_SCOPE("Step #3");
				EventsCPU::CEventRecord	record(data);
				// The header is written for an empty batch too; only the expansion of the arrays
				// is skipped then.
				record.Header() = { total, 0u, total, 0u };
				if (total > 0)
				{
					// The record's three inline arrays hold particle index, event
					// index and time offset.
					desc.ExpandEvents(start, endOffset, windowEnd, previous, TStridedMemoryView<const CInt3>(result.Data(), result.Count(), result.Stride()),
									  TMemoryView<u32>(record.ParticleIndices(), total), TMemoryView<u32>(reinterpret_cast<u32*>(record.Fractions()), total),
									  TMemoryView<float>(record.Times(), total));
				}
			}
			return true;
		}

		// Finds the batch's record, reserves a zeroed buffer for one more payload element, lets
		// the descriptor fill it and returns a handle to it in result[0]. It returns false if the
		// record cannot be found or the buffer cannot be had.
		bool	BuildPayloadBatch(const CDesc &desc, CParticleEvaluationContext *context, const TStridedMemoryView<s32> &result, const TStridedMemoryView<const CInt3> &generated, s32 row)
		{
			QW_PROFILE_SCOPE("_FnBuildPayloadElementFromSamplerImpl");
			// GenerateBatch gives all rows the same number, so the first is enough. It is also the
			// row where a failed bind leaves -1.
			const u32	g = u32(generated[0].z());
			u8			*recordData = EventsCPU::Internal::FindEventRecord(context, g);
			if (recordData == nullptr)
			{
				EventsCPU::Internal::ReportUnreachable(__PRETTY_FUNCTION__, __LINE__);
				return false;
			}
			EventsCPU::CEventRecord	record(recordData);
			// With bit 0 set, the record's arrays are not read, and the element keeps its zeros.
			const bool	arraysValid = (record.Header().m_Deferred & 1u) == 0;
			// Numbers the elements within the record: the first call takes 0, the next one 1.
			const u32	element = record.Header().m_PayloadElementCount++;
			// The batch number goes into the upper 16 bits and the element number into the lower
			// 16: batch 3, element 2 gives 0x30002. Handles stay distinct only while both numbers
			// are below 65536.
			const u32	handle = (g << 16) | (element & 0xFFFFu);
			const CDesc::SPayloadType	type = desc.PayloadType(u32(row));
			const u32	s = Compiler::BaseTypeDesc(s32(type.m_Type)).m_Size;
			const u32	count = record.Count();
			QW_PROFILE_SCOPE("Step #2");
			// 16 bytes of header, then the values: room for four if the payload is constant,
			// otherwise one per padded event. A constant 4-byte value takes 16 + 4 * 4 = 32 bytes.
			const u64	size = 16u + u64(s) * (type.m_Constant ? 4u : EventsCPU::EventRecordPad(count));
			TMemoryView<u8>	view;
			// A buffer already held under this handle is used again, and a new one is acquired
			// only if none is found. The size test comes first, because both calls take it as 32
			// bits.
			if (size > 0xFFFFFFFFu ||
				(!context->FindTempBuffer(PayloadCacheKey(), u32(size), view, handle) && !context->AcquireTempBuffer(PayloadCacheKey(), u32(size), view, handle)))
			{
				EventsCPU::Internal::ReportUnreachable(__PRETTY_FUNCTION__, __LINE__);
				return false;
			}
			// Cleared in full, so that padding and values that are not filled below read as zero,
			// also in a buffer that is used again.
			memset(view.Data(), 0, size);
			EventsCPU::SEventPayloadElementHeader	&header = *reinterpret_cast<EventsCPU::SEventPayloadElementHeader*>(view.Data());
			header.m_Count = count;
			// A value size of 0 marks a constant payload, where all events share the value at the
			// start.
			header.m_ValueSize = type.m_Constant ? 0u : s;
			u8	*values = view.Data() + 16;
			if (count != 0 && arraysValid)
			{
				// The record's arrays are read as they stand (a deferred or foreign
				// record never gets here).
				const TMemoryView<const u32>	particles(record.ParticleIndices(), count);
				// GenerateBatch stores event indices in the array that Fractions() returns, so
				// they must be read back as u32 and not as floats.
				const TMemoryView<const u32>	events(reinterpret_cast<const u32*>(record.Fractions()), count);
				if (!desc.BuildPayloadElement(u32(row), generated, particles, events, values, type.m_Constant))
					memset(values, 0, u64(header.m_ValueSize) * count);
			}
			result[0] = s32(handle);
			return true;
		}
	}

	void	CParticleSamplerCPU_EventStream::Generate(CParticleEvaluationContext *context, const TStridedMemoryView<CInt3> &result, const TStridedMemoryView<const CInt2> &previous,
													  const CTimeView &start, const CTimeView &endOffset) const
	{
		const u32	n = result.Count();
		RunEntry(SplitContext(context), KindID(), SParticleEvaluationBuffer(result, BaseType_Int3), [&](CParticleSamplerDescriptor *desc, u32 a, u32 b)
		{
			// Only a range that covers the whole batch is accepted: GenerateBatch works on the
			// full views and makes one record under one number, which a partial range would not
			// match. The inputs are checked first because it indexes them without further tests.
			if (context == nullptr || a != 0 || b != n || !Covers(previous, n) || !Covers(start, n) || !Covers(endOffset, n))
				return false;
			return GenerateBatch(*AsStream(desc), context, result, previous, start, endOffset);
		});
	}

	void	CParticleSamplerCPU_EventStream::BuildPayloadElement(CParticleEvaluationContext *context, const TStridedMemoryView<s32> &result, const TStridedMemoryView<const CInt3> &generated, s32 row) const
	{
		const u32	n = result.Count();
		RunEntry(SplitContext(context), KindID(), SParticleEvaluationBuffer(result, BaseType_Int), [&](CParticleSamplerDescriptor *desc, u32 a, u32 b)
		{
			// The element belongs to the record of the whole batch, so a partial range is refused
			// here as well. The generated rows must match the result one to one.
			if (context == nullptr || a != 0 || b != n || generated.Data() == nullptr || generated.Count() != n)
				return false;
			return BuildPayloadBatch(*AsStream(desc), context, result, generated, row);
		});
	}

	void	CParticleSamplerCPU_EventStream::Duration(const CParticleContext *context, const TStridedMemoryView<float> &result) const
	{
		QW_PROFILE_SCOPE("_FnDurationFromSamplerImpl");
		RunEntry(context, KindID(), SParticleEvaluationBuffer(result, BaseType_Float), [&](CParticleSamplerDescriptor *desc, u32 a, u32 b)
		{
			const float	duration = AsStream(desc)->TimeRange().y();
			// A result with stride 0 has a single place, so one write per range is enough.
			const u32	end = result.Stride() == 0 ? a + 1 : b;
			for (u32 i = a; i < end; ++i)
				result[i] = duration;
			return true;
		});
	}

	void	CParticleSamplerCPU_EventStream::SampleField(const CParticleContext *context, const SParticleEvaluationBuffer &result, s32 field, const TStridedMemoryView<const u32> &elements,
														 const CTimeView &times) const
	{
		QW_PROFILE_SCOPE("_FnSSampleFieldFromSamplerImpl");
		const u32	n = result.m_Count;
		RunEntry(context, KindID(), result, [&](CParticleSamplerDescriptor *desc, u32 a, u32 b)
		{
			// The views are passed on whole and not sliced, so the range must be the full batch.
			if (a != 0 || b != n)
				return false;
			const CDesc	*stream = AsStream(desc);
			const bool	inputs = Covers(elements, n) && Covers(times, n);
			// The field's type must equal the result's, because the descriptor writes its values
			// straight into the result memory. A mismatch, an input that is too short or a failed
			// read gives zeros, and the callback still returns true, as the result is then
			// complete.
			if (!inputs || stream->PayloadType(u32(field)).m_Type != result.m_Type ||
				!stream->SampleField(u32(field), elements, times, result.m_Data, n, result.m_Stride))
				ZeroFillEvaluationBuffer(result, 0, n);
			return true;
		});
	}

	namespace ParticleScript
	{
		namespace CPU
		{
			namespace
			{
				typedef CParticleSamplerCPU_EventStream	CSampler;
				typedef TStridedMemoryView<const float>	CInput;

				template<typename T>
				void	ZeroOut(const TStridedMemoryView<T> &r, u32 type) { ZeroFillEvaluationBuffer(SParticleEvaluationBuffer(r, type), 0, r.Count()); }

				// Passes the evaluation context, which Generate needs for the batch counter, the
				// time window and the record. Duration and field sampling take the plain particle
				// context instead.
				void	FnGenerate(const TStridedMemoryView<CInt3> &r, CSampler *s, const TStridedMemoryView<const CInt2> &previous, const CInput &start, const CInput &endOffset,
								   CParticleEvaluationContext *ctx)
				{
					if (s != nullptr)
						s->Generate(ctx, r, previous, start, endOffset);
					else
						ZeroOut(r, BaseType_Int3);
				}
				void	FnBuildPayloadElement(const TStridedMemoryView<s32> &r, CSampler *s, const TStridedMemoryView<const CInt3> &generated, s32 row, CParticleEvaluationContext *ctx)
				{
					if (s != nullptr)
						s->BuildPayloadElement(ctx, r, generated, row);
					else
						ZeroOut(r, BaseType_Int);
				}
				void	FnDuration(const TStridedMemoryView<float> &r, CSampler *s, CParticleContext *ctx)
				{
					if (s != nullptr)
						s->Duration(ctx, r);
					else
						ZeroOut(r, BaseType_Float);
				}
				// T and _Type must name the same value type: T fixes the view that the script
				// passes, _Type the tag that SampleField compares with the field's type.
				template<typename T, u32 _Type>
				void	FnSampleField(const TStridedMemoryView<T> &r, CSampler *s, s32 field, const TStridedMemoryView<const s32> &elements, const CInput &times, CParticleContext *ctx)
				{
					const SParticleEvaluationBuffer	buffer(r, _Type);
					// The script's signed indices are viewed as unsigned without copying, so -1
					// arrives as 4294967295.
					const TStridedMemoryView<const u32>	indices(reinterpret_cast<const u32*>(elements.Data()), elements.Count(), elements.Stride());
					if (s != nullptr)
						s->SampleField(ctx, buffer, field, indices, times);
					else
						ZeroFillEvaluationBuffer(buffer, 0, buffer.m_Count);
				}

				// The suffix follows the last parameter of the bound function: _pCtxS for an
				// evaluation context, _pCtxI for a particle context. The parts before it list the
				// script's arguments in order, so in the sampleField entries the two ints are the
				// field and the element.
				const SFunctionEntry	kEventStreamEntries[] =
				{
					{ "samplerEventStream", "generate_int2_float_float_pCtxS", Bind(&FnGenerate) },
					{ "samplerEventStream", "buildPayloadElement_int3_int_pCtxS", Bind(&FnBuildPayloadElement) },
					{ "samplerEventStream", "duration_pCtxI", Bind(&FnDuration) },
					{ "samplerEventStream", "sampleFieldF1_int_int_float_pCtxI", Bind(&FnSampleField<float, BaseType_Float>) },
					{ "samplerEventStream", "sampleFieldF2_int_int_float_pCtxI", Bind(&FnSampleField<CFloat2, BaseType_Float2>) },
					{ "samplerEventStream", "sampleFieldF3_int_int_float_pCtxI", Bind(&FnSampleField<CFloat3, BaseType_Float3>) },
					{ "samplerEventStream", "sampleFieldF4_int_int_float_pCtxI", Bind(&FnSampleField<CFloat4, BaseType_Float4>) },
					{ "samplerEventStream", "sampleFieldI1_int_int_float_pCtxI", Bind(&FnSampleField<s32, BaseType_Int>) },
					{ "samplerEventStream", "sampleFieldI2_int_int_float_pCtxI", Bind(&FnSampleField<CInt2, BaseType_Int2>) },
					{ "samplerEventStream", "sampleFieldI3_int_int_float_pCtxI", Bind(&FnSampleField<CInt3, BaseType_Int3>) },
					{ "samplerEventStream", "sampleFieldI4_int_int_float_pCtxI", Bind(&FnSampleField<CInt4, BaseType_Int4>) },
				};
			}

			// The view takes its length from the array itself, so a new entry needs no separate
			// count, unlike the curve tables.
			TMemoryView<const SFunctionEntry>	EventStreamSamplerFunctionEntries() { return TMemoryView<const SFunctionEntry>(kEventStreamEntries); }

			bool	RegisterEventStreamSamplerFunctions() { return RegisterFunctionTable(EventStreamSamplerFunctionEntries()); }
		}
	}
}
