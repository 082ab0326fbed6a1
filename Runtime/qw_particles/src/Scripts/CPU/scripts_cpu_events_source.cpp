// The event sources: trigger (at most one event per particle) and generate
// (rate-driven events with a carried fractional remainder). Both write one
// handle per particle and record the batch's events in the "_EventCache"
// buffer bound to the call's slot (the record layout is described in
// ps_scripts_cpu_events.h).
#include "ps_scripts_cpu_events.h"
#include "scripts_cpu_events_internal.h"

#include "ps_mediums.h"
#include "ps_particles.h"
#include "ps_particles_internals.h"
#include "ps_updater_cpu_eval_contexts.h"

#include "kr_log.h"
#include "kr_profiler_scope.h"

#include <cstring>

namespace Flarewisp
{
	namespace ParticleScript
	{
		namespace CPU
		{
			namespace
			{
				// Spacing at or below this emits nothing (the old carry stays).
				constexpr float	kMinSpacing = 1e-12f;
				// Below this rate the events of a particle all sit at the step's start.
				constexpr float	kMinRate = 1e-8f;
				// A particle never emits this many events in one call, nor does a call in
				// total: counts past it could not be stored in the 32-bit fields.
				constexpr float	kMaxEventsPerCall = 2147483648.0f;	// 2^31

				// The carry travels through script int2 values as raw bits, not as a converted
				// number, so 0.5 survives the trip. memcpy does this without breaking the aliasing
				// rules.
				inline float	FloatFromBits(s32 bits) { float f; memcpy(&f, &bits, 4); return f; }
				inline s32		BitsFromFloat(float f) { s32 bits; memcpy(&bits, &f, 4); return bits; }

				// The limit is widened to double for the %.3e format. Callers keep a `logged`
				// flag, so one pass over the particles logs at most once however many overflow.
				void	LogOverflow(float limit)
				{
					CLog::Log(LogLevel_Error, Particles::LogClass(), "Number of events for a specific particle overflowed max SDK limit, configured to %.3e", double(limit));
				}

				// How many events a particle emits and what it carries. The same
				// decision is taken by the count pass and by the inline expansion.
				struct SGenerateStep
				{
					// Stays 0 for a rejected spacing, a sum below one and an overflow alike; only
					// m_Overflow tells the last case apart.
					u32		m_Events = 0;
					// Below 1 after an emission; when the spacing is accepted but nothing is
					// emitted, it holds the whole accumulated sum.
					float	m_Carry = 0.0f;
					float	m_Rate = 0.0f;
					bool	m_Overflow = false;
				};

				// Adds this step's rate to the old carry, emits the whole part and keeps the rest.
				// With carry 0.25, amount 5 and spacing 2 the rate is 2.5 and the sum 2.75, giving
				// 2 events and a new carry of 0.75.
				inline SGenerateStep	GenerateStep(float c0, float amount, float spacing, float limit, u32 totalSoFar)
				{
					SGenerateStep	step;
					step.m_Carry = c0;
					const float	p = FiniteOrZero(spacing);
					// Returning here also keeps zero and negative spacings away from the division
					// below.
					if (!(p > kMinSpacing))
						return step;
					step.m_Rate = FiniteOrZero(amount) / p;
					float		v = step.m_Rate + c0;
					// A negative amount can pull the sum below zero; it restarts at 0, as does a
					// NaN, which fails the comparison.
					v = v > 0.0f ? v : 0.0f;
					step.m_Carry = v;
					if (v < 1.0f)
						return step;
					// The last test leaves room for what earlier particles emitted: with 2^30
					// events so far, this one must stay below 2^30. Passing these tests also keeps
					// the conversion to u32 in range.
					if (v >= limit || v >= kMaxEventsPerCall || v >= kMaxEventsPerCall - float(totalSoFar))
					{
						step.m_Overflow = true;
						return step;
					}
					step.m_Events = u32(v);
					step.m_Carry = v - float(step.m_Events);
					return step;
				}

				inline float	StepTime(const TStridedMemoryView<const float> &start, const TStridedMemoryView<const float> &end, u32 i, float u)
				{
					const float	a = LaneOr0(start, i);
					return a + (LaneOr0(end, i) - a) * u;
				}

				// Compares where the views point, without reading lanes; strides are compared only
				// as zero or non-zero.
				bool	SameView(const TStridedMemoryView<const float> &a, const TStridedMemoryView<const float> &b)
				{
					return a.Data() == b.Data() && (a.Stride() == 0) == (b.Stride() == 0);
				}
			}

			// Works in two passes: the first writes the handles and counts the events, which sizes
			// the record, and the second fills it. Conditions 1, 0, 1 give n = 2 and particle
			// indices 0 and 2.
			void	_FnTriggerEvent(const TStridedMemoryView<SEventHandle> &handles, const TStridedMemoryView<const s32> &condition,
									const TStridedMemoryView<const float> &fraction, CParticleEvaluationContext *context)
			{
				QW_PROFILE_SCOPE("_FnTriggerEvent");
				if (context == nullptr)
					return;
				// The slot is taken before any early return, so a call that emits nothing still
				// uses up its number and later calls keep theirs.
				const s32	slot = s32(context->m_EventCallCounter++);
				const u32	lanes = handles.Count();
				u32			n = 0;
				for (u32 i = 0; i < lanes; ++i)
				{
					const s32	emits = LaneOr0(condition, i) != 0 ? 1 : 0;
					handles[i] = SEventHandle{ 0, emits, slot };
					n += u32(emits);
				}
				if (n == 0)
				{
					// The first handle alone marks the whole batch as empty; the guard covers a
					// batch without particles, which has no first handle.
					if (lanes != 0)
						handles[0].m_Slot = kNoEventsSlot;
					return;
				}
				if (context->m_Medium == nullptr || context->m_Medium->Collection() == nullptr)
					return;

				u8	*data = Internal::BindEventRecord(context, u32(slot), CEventRecord::InlineSize(n), n);
				if (data == nullptr)
				{
					handles[0].m_Slot = kNoEventsSlot;		// the later steps find no events to kick
					return;
				}
				CEventRecord	record(data);
				// Must follow the binding, which clears the whole buffer. The first count sizes
				// the arrays and the third is the event total; they are equal in the inline form.
				record.Header() = SEventRecordHeader{ n, 0, n, 0 };

				QW_PROFILE_SCOPE("Step #3 : Inline");
				u32		*indices = record.ParticleIndices();
				float	*us = record.Fractions();
				float	*times = record.Times();
				u32		k = 0;
				for (u32 i = 0; i < lanes && k < n; ++i)
				{
					if (LaneOr0(condition, i) == 0)
						continue;
					// A NaN fraction stays NaN through the clamp.
					float	u = LaneOr0(fraction, i);
					u = u < 0.0f ? 0.0f : u;
					u = u > 1.0f ? 1.0f : u;
					indices[k] = i;
					us[k] = u;
					times[k] = StepTime(context->m_TimeWindowStart, context->m_TimeWindowEnd, i, u);
					++k;
				}
			}

			// Counts first, then picks a record form: inline stores one entry per event, deferred
			// stores each particle's inputs so that the events can be expanded later.
			void	_FnGenerateEvent(const TStridedMemoryView<SEventHandle> &handles, const TStridedMemoryView<const SEventGeneratorState> &state,
									 const TStridedMemoryView<const float> &amount, const TStridedMemoryView<const float> &spacing,
									 const TStridedMemoryView<const float> &startFraction, const TStridedMemoryView<const float> &endFraction,
									 CParticleEvaluationContext *context)
			{
				QW_PROFILE_SCOPE("_FnGenerateEvent");
				if (context == nullptr)
					return;
				const s32	slot = s32(context->m_EventCallCounter++);
				const u32	lanes = handles.Count();
				const float	limit = CParticlesInternals::MaxEventsPerParticle();

				u32		total = 0;
				bool	logged = false;
				for (u32 i = 0; i < lanes; ++i)
				{
					const SEventGeneratorState	s = LaneOr0(state, i);
					const SGenerateStep			step = GenerateStep(FiniteOrZero(FloatFromBits(s.m_Carry)), LaneOr0(amount, i), LaneOr0(spacing, i), limit, total);
					if (step.m_Overflow && !logged)
					{
						LogOverflow(limit);
						logged = true;
					}
					total += step.m_Events;
					// The handle's count continues the state's count. The addition is unsigned, so
					// it wraps cleanly past 32 bits.
					handles[i] = SEventHandle{ BitsFromFloat(step.m_Carry), s32(u32(s.m_Count) + step.m_Events), slot };
				}
				if (total == 0)
				{
					if (lanes != 0)
						handles[0].m_Slot = kNoEventsSlot;
					return;
				}
				if (context->m_Medium == nullptr || context->m_Medium->Collection() == nullptr)
					return;

				const u32	threshold = Internal::DeferredEventThreshold(lanes);
				const bool	deferred = total > threshold;
				// The array length changes meaning with the form: 100 particles emitting 5000
				// events need 100 entries if deferred and 5000 if inline.
				const u32	n = deferred ? lanes : total;
				u8			*data = Internal::BindEventRecord(context, u32(slot), deferred ? CEventRecord::DeferredSize(n) : CEventRecord::InlineSize(n), total);
				if (data == nullptr)
				{
					handles[0].m_Slot = kNoEventsSlot;		// the later steps find no events to kick
					return;
				}
				CEventRecord	record(data);
				record.Header() = SEventRecordHeader{ n, 0, total, deferred ? 1u : 0u };

				const TStridedMemoryView<const float>	&start = context->m_TimeWindowStart;
				const TStridedMemoryView<const float>	&end = context->m_TimeWindowEnd;
				if (deferred)
				{
					QW_PROFILE_SCOPE("Step #3 : Deferred");
					float	*carries = record.Carries();
					float	*amounts = record.Amounts();
					float	*spacings = record.Spacings();
					float	*startTimes = record.StartTimes();
					float	*endTimes = record.EndTimes();
					u32		*emitted = record.EmittedCounts();
					const bool	sameTimes = SameView(start, end);
					for (u32 i = 0; i < lanes; ++i)
					{
						const SEventGeneratorState	s = LaneOr0(state, i);
						// This is the carry from before the step, not the remainder just written
						// to the handle; expansion has to start from it.
						carries[i] = FiniteOrZero(FloatFromBits(s.m_Carry));
						// Undoes the addition of the count pass: a state count of 10 and a handle
						// count of 12 give 2 events, even across a wrap.
						emitted[i] = u32(handles[i].m_Count) - u32(s.m_Count);
						amounts[i] = FiniteOrZero(LaneOr0(amount, i));
						spacings[i] = FiniteOrZero(LaneOr0(spacing, i));
						// With identical window ends interpolation would return the start whatever
						// the fraction, so the fractions are not read.
						if (sameTimes)
						{
							startTimes[i] = LaneOr0(start, i);
							endTimes[i] = startTimes[i];
						}
						else
						{
							startTimes[i] = StepTime(start, end, i, FiniteOrZero(LaneOr0(startFraction, i)));
							endTimes[i] = StepTime(start, end, i, FiniteOrZero(LaneOr0(endFraction, i)));
						}
					}
					return;
				}

				QW_PROFILE_SCOPE("Step #3 : Inline");
				u32		*indices = record.ParticleIndices();
				float	*us = record.Fractions();
				float	*times = record.Times();
				u32		k = 0;
				u32		running = 0;
				logged = false;
				for (u32 j = 0; j < lanes; ++j)
				{
					const float		c0 = FiniteOrZero(FloatFromBits(LaneOr0(state, j).m_Carry));
					// `running` repeats the total the count pass had at this particle, so both
					// passes decide alike and the entries add up to n.
					const SGenerateStep	step = GenerateStep(c0, LaneOr0(amount, j), LaneOr0(spacing, j), limit, running);
					if (step.m_Overflow && !logged)
					{
						LogOverflow(limit);
						logged = true;
					}
					if (step.m_Events == 0)
						continue;
					running += step.m_Events;
					const float	w = step.m_Rate > kMinRate ? 1.0f / step.m_Rate : 0.0f;
					const float	a = StepTime(start, end, j, FiniteOrZero(LaneOr0(startFraction, j)));
					const float	b = StepTime(start, end, j, FiniteOrZero(LaneOr0(endFraction, j)));
					// Starts before the step by the part already accumulated. With carry 0.25 and
					// rate 2.5, w is 0.4 and f starts at -0.1, so the events fall at 0.3 and 0.7.
					float		f = -c0 * w;
					for (u32 m = 0; m < step.m_Events && k < n; ++m, ++k)
					{
						f = f + w;
						// Repeated additions can round slightly past the end of the step.
						f = f < 1.0f ? f : 1.0f;
						indices[k] = j;
						us[k] = f;
						times[k] = a + (b - a) * f;
					}
				}
			}
		}
	}
}
