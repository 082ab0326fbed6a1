// The Spectrum CPU sampler: its creation, its entry, the descriptor's
// sampling of the scene's audio levels and the "samplerAudio" functions.
#include "ps_samplers_audio.h"
#include "cp_ir_scalar_rules.h"
#include "ps_particle_scene.h"
#include "ps_particles.h"
#include "ps_scripts_cpu.h"

#include "kr_log.h"
#include "kr_profiler.h"
#include "mt_simd_sse2.h"

#include <cstdint>

namespace Flarewisp
{
	CParticleSamplerCPU_Spectrum::CParticleSamplerCPU_Spectrum(CParticleUpdater_CPU *updater, CResourceDescriptor_Audio *resource, u32 samplerIndex, u32 usageFlags)
	:	CParticleSamplerCPU(updater, resource, samplerIndex, usageFlags)
	{
		if (resource != nullptr)
			m_Mode = resource->m_Mode;
	}

	CParticleSamplerCPU_Spectrum::~CParticleSamplerCPU_Spectrum() {}

	void	CParticleSamplerCPU_Spectrum::Create(PParticleSamplerCPU &result, CParticleUpdater_CPU *updater, u32 samplerIndex, const SParticleDeclaration::SSampler &entry, const void *)
	{
		result = nullptr;
		// An audio definition is the sampler's resource; otherwise the sampler
		// listens to the master channel group.
		if (HBO::Cast<CResourceDescriptor_Audio>(const_cast<CBaseObject*>(entry.m_Definition)) != nullptr)
		{
			_Create<CParticleSamplerCPU_Spectrum, CResourceDescriptor_Audio>(result, updater, samplerIndex, entry);
			return;
		}
		const TRefPtr<CParticleSamplerCPU_Spectrum>	sampler = Mem::New<CParticleSamplerCPU_Spectrum>(updater, nullptr, samplerIndex, entry.m_UsageFlags);
		if (sampler == nullptr)
			return;
		const PParticleSamplerDescriptor_Audio_Default	desc = Mem::New<CParticleSamplerDescriptor_Audio_Default>(CStringId("Master"));
		if (desc == nullptr)
			return;
		sampler->m_SamplerDescriptor = desc;
		sampler->m_Mode = CResourceDescriptor_Audio::Mode_Spectrum;
		result = sampler;
	}

	TRefPtr<CParticleSamplerCPU_Spectrum>	CParticleSamplerCPU_Spectrum::CreateFromResource(CParticleUpdater_CPU *updater, CResourceDescriptor_Audio *resource, u32 samplerIndex, u32 usageFlags)
	{
		return _CreateFromResource<CParticleSamplerCPU_Spectrum>(updater, resource, samplerIndex, usageFlags);
	}

	bool	CParticleSamplerCPU_Spectrum::NotifyResourceUsage(u32 usageFlags)
	{
		(void)usageFlags;
		if (const CResourceDescriptor_Audio *resource = HBO::Cast<CResourceDescriptor_Audio>(ResourceDescriptor()))
			m_Mode = resource->m_Mode;
		return true;
	}

	SMemoryFootprint	CParticleSamplerCPU_Spectrum::MemoryFootprint() const
	{
		SMemoryFootprint	fp;
		fp.m_Counters[0] += sizeof(*this);
		const CParticleSamplerDescriptor	*desc = SamplerDescriptor();
		if (desc != nullptr && desc->SamplerKindID() == CParticleSamplerDescriptor_Audio_Default::ClassSamplerKindID())
			fp.m_Counters[6] += static_cast<const CParticleSamplerDescriptor_Audio*>(desc)->MemoryFootprint();
		return fp;
	}

	namespace
	{
		enum EFilter : u32 { Filter_Point = 0, Filter_Linear = 1, Filter_Cubic = 2 };

		// The float of bits 0x3F7FFF58: keeps x = cursor * (count - 1) below
		// the last sample, so that the next sample read is still in the level.
		constexpr float	kJustBelowOne = 0.99999f;

		// Truncation toward zero, INT_MIN for NaN and values out of range (the
		// SSE conversion's answer, on both paths).
		inline s32	TruncToS32(float x) { return Compiler::ScalarRules::ToInt(x); }

		// max(min) as the SSE instructions answer: the second operand when
		// either is NaN, so a NaN cursor clamps to 0.
		inline float	Clamp01(float c)
		{
			const float	lo = c > 0.0f ? c : 0.0f;
			return lo < 1.0f ? lo : 1.0f;
		}

		// The sample index of a lane: a truncation, kept inside the level.
		inline u32	LaneIndex(s32 truncated, u32 last)
		{
			const u32	j = u32(truncated);
			return j < last ? j : last;
		}

		struct SLevel
		{
			const float	*m_Samples;		// sample 0, past the two guard floats
			u32			m_Last;			// count - 1
			float		m_Width;		// the cursor's scale for the filter
			bool		m_Spectrum;
		};

		inline float	Cubic(float p0, float p1, float p2, float p3, float t)
		{
			const float	b = 2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3;
			const float	c = 3.0f * (p1 - p2) + p3 - p0;
			return p1 + 0.5f * t * ((p2 - p0) + t * (b + t * c));
		}

		inline float	SampleOne(const SLevel &level, u32 filter, float cursor)
		{
			const float	x = Clamp01(cursor) * level.m_Width;
			const u32	j = LaneIndex(TruncToS32(x), level.m_Last);
			const float	*s = level.m_Samples + j;
			if (filter == Filter_Point)
				return s[0];
			const float	t = x - float(s32(j));
			if (filter == Filter_Linear)
				return s[0] + (s[1] - s[0]) * t;
			const float	r = Cubic(s[-1], s[0], s[1], s[2], t);
			return level.m_Spectrum ? (r > 0.0f ? r : 0.0f) : r;
		}

		// Four packed, aligned lanes from `in` to `out`, the arithmetic of
		// SampleOne lane by lane.
		void	SampleLanes(const SLevel &level, u32 filter, const float *in, float *out, u32 count)
		{
			using namespace SIMD;
			const Float4	zero = Splat(0.0f);
			const Float4	one = Splat(1.0f);
			const Float4	width = Splat(level.m_Width);
			for (u32 i = 0; i + 4 <= count; i += 4)
			{
				const Float4	x = Mul(Min(Max(Load(in + i), zero), one), width);
				alignas(16) s32	j[4];
				StoreIntAligned(j, TruncToInt(x));
				for (u32 l = 0; l < 4; ++l)
					j[l] = s32(LaneIndex(j[l], level.m_Last));
				const float	*s0 = level.m_Samples + j[0];
				const float	*s1 = level.m_Samples + j[1];
				const float	*s2 = level.m_Samples + j[2];
				const float	*s3 = level.m_Samples + j[3];
				const Float4	p1 = _mm_setr_ps(s0[0], s1[0], s2[0], s3[0]);
				if (filter == Filter_Point)
				{
					Store(out + i, p1);
					continue;
				}
				const Float4	t = Sub(x, IntToFloat(LoadIntAligned(j)));
				const Float4	p2 = _mm_setr_ps(s0[1], s1[1], s2[1], s3[1]);
				if (filter == Filter_Linear)
				{
					Store(out + i, Add(p1, Mul(Sub(p2, p1), t)));
					continue;
				}
				const Float4	p0 = _mm_setr_ps(s0[-1], s1[-1], s2[-1], s3[-1]);
				const Float4	p3 = _mm_setr_ps(s0[2], s1[2], s2[2], s3[2]);
				const Float4	b = Sub(Add(Sub(Mul(Splat(2.0f), p0), Mul(Splat(5.0f), p1)), Mul(Splat(4.0f), p2)), p3);
				const Float4	c = Sub(Add(Mul(Splat(3.0f), Sub(p1, p2)), p3), p0);
				Float4			r = Add(p1, Mul(Mul(Splat(0.5f), t), Add(Sub(p2, p0), Mul(t, Add(b, Mul(t, c))))));
				if (level.m_Spectrum)
					r = Max(r, zero);
				Store(out + i, r);
			}
		}

		inline bool	Aligned16(const void *p) { return (reinterpret_cast<uintptr_t>(p) & 15u) == 0; }
	}

	bool	CParticleSamplerDescriptor_Audio_Default::Sample(CParticleMediumCollection *collection, u32 spectrum, u32 filter, s32 spare, const TStridedMemoryView<const float> &cursor,
															 const TStridedMemoryView<const float> &level, const SParticleEvaluationBuffer &result) const
	{
		(void)spare;
		IParticleScene	*scene = collection != nullptr ? collection->Scene() : nullptr;
		if (scene == nullptr)
		{
			CLog::Log(LogLevel_Warning, Particles::LogClass(), "medium collection has a <null> particle scene, audio sampler cannot run.");
			return false;
		}
		if (result.Empty() || cursor.Data() == nullptr || cursor.Count() == 0)
			return false;
		// A stride-0 result holds one value.
		const u32	n = result.m_Stride == 0 ? 1u : result.m_Count;
		if (cursor.Stride() != 0 && cursor.Count() < n)
			return false;
		const float	f = (level.Data() != nullptr && level.Count() != 0) ? level[0] : 0.0f;
		u32			baseCount = 0;
		const TMemoryView<const float * const>	levels = spectrum != 0 ? scene->GetAudioSpectrum(m_ChannelGroupID, baseCount) : scene->GetAudioWaveform(m_ChannelGroupID, baseCount);
		if (levels.Data() == nullptr || levels.Count() == 0)
			return false;
		const u32	lastLevel = levels.Count() - 1;
		// Every negative selector is the coarsest level, also those that
		// truncate to 0.
		const u32	k = f < 0.0f ? lastLevel : LaneIndex(TruncToS32(f * float(lastLevel)), lastLevel);
		const u32	count = k < 32 ? baseCount >> k : 0u;
		// A level without samples (a host breaking count >= 2^(levels - 1))
		// has only its guard floats: nothing to interpolate.
		if (count == 0 || levels[k] == nullptr)
			return false;
		if (filter != Filter_Linear && filter != Filter_Cubic)
			filter = Filter_Point;
		SLevel	lv;
		lv.m_Samples = levels[k] + 2;
		lv.m_Last = count - 1;
		lv.m_Width = float(filter == Filter_Point ? count : count - 1) * kJustBelowOne;
		lv.m_Spectrum = spectrum != 0;

		u32	done = 0;
		if (cursor.Stride() == 4 && result.m_Stride == 4 && Aligned16(cursor.Data()) && Aligned16(result.m_Data))
		{
			done = n & ~3u;
			SampleLanes(lv, filter, cursor.Data(), static_cast<float*>(result.m_Data), done);
		}
		else if (n > 4)
			Profiler::ThreadCounters()->m_Counter0 += 1;
		for (u32 i = done; i < n; ++i)
			*reinterpret_cast<float*>(result.At(i)) = SampleOne(lv, filter, cursor[cursor.Stride() == 0 ? 0 : i]);
		return true;
	}

	void	CParticleSamplerCPU_Spectrum::Sample(u32 mode, u32 filter, s32 spare, const SParticleEvaluationBuffer &result, const TStridedMemoryView<const float> &cursor,
												 const TStridedMemoryView<const float> &level, const CParticleContextScene *scene) const
	{
		QW_PROFILE_SCOPE("Sample");
		// The scene context stands where the other kinds take the particle
		// context: the runs follow its effect IDs.
		CParticleContext	particles;
		particles.m_SceneContext = const_cast<CParticleContextScene*>(scene);
		CParticleMediumCollection	*collection = scene != nullptr ? scene->m_MediumCollection : nullptr;
		const bool	sliceLevel = level.Data() != nullptr && level.Count() != 0 && level.Stride() != 0;
		RunEntry(&particles, CParticleSamplerDescriptor_Audio_Default::ClassSamplerKindID(), result, [&](CParticleSamplerDescriptor *desc, u32 a, u32 b)
		{
			if (collection == nullptr)
				return false;
			// Only the first selector of a run counts: one past the view's end
			// reads its last element.
			const TStridedMemoryView<const float>	runLevel = !sliceLevel ? level : SliceView(level, a < level.Count() ? a : level.Count() - 1, b < level.Count() ? b : level.Count());
			return static_cast<const CParticleSamplerDescriptor_Audio*>(desc)->Sample(collection, mode, filter, spare, SliceView(cursor, a, b), runLevel, result.Slice(a, b));
		});
	}

	namespace ParticleScript
	{
		namespace CPU
		{
			namespace
			{
				typedef CParticleSamplerCPU_Spectrum		CSampler;
				typedef TStridedMemoryView<float>			CResult;
				typedef TStridedMemoryView<const float>		CInput;

				void	Run(const CResult &r, CSampler *s, const CInput &c, const CInput &level, s32 filter, s32 spare, const CParticleContextScene *scene)
				{
					const SParticleEvaluationBuffer	buffer(r, BaseType_Float);
					if (s != nullptr)
						s->Sample(s->m_Mode, u32(filter), spare, buffer, c, level, scene);
					else
						ZeroFillEvaluationBuffer(buffer, 0, buffer.m_Count);
				}

				// The short forms read the finest level.
				void	FnSample(const CResult &r, CSampler *s, const CInput &c, s32 filter, CParticleContextScene *scene) { Run(r, s, c, CInput(), filter, 0, scene); }
				void	FnSampleCtx(const CResult &r, CSampler *s, const CInput &c, s32 filter, CParticleContextScene *scene, CParticleContext *) { Run(r, s, c, CInput(), filter, 0, scene); }
				void	FnSampleLevel(const CResult &r, CSampler *s, const CInput &c, const CInput &level, s32 filter, s32 spare, CParticleContextScene *scene) { Run(r, s, c, level, filter, spare, scene); }
				void	FnSampleLevelCtx(const CResult &r, CSampler *s, const CInput &c, const CInput &level, s32 filter, s32 spare, CParticleContextScene *scene, CParticleContext *) { Run(r, s, c, level, filter, spare, scene); }

				const SFunctionEntry	kAudioEntries[] =
				{
					{ "samplerAudio", "sample_float_int_SceneCtx", Bind(&FnSample) },
					{ "samplerAudio", "sample_float_int_SceneCtx_pCtxI", Bind(&FnSampleCtx) },
					{ "samplerAudio", "sample_float_float_int_int_SceneCtx", Bind(&FnSampleLevel) },
					{ "samplerAudio", "sample_float_float_int_int_SceneCtx_pCtxI", Bind(&FnSampleLevelCtx) },
				};
			}

			TMemoryView<const SFunctionEntry>	AudioFunctionEntries() { return TMemoryView<const SFunctionEntry>(kAudioEntries); }

			bool	RegisterAudioSamplerFunctions() { return RegisterFunctionTable(AudioFunctionEntries()); }
		}
	}
}
