// The anim-track sampler's script functions ("samplerAnimPath"): the entries
// the CPU VM calls over a batch of particles, the range functions through
// which they reach the descriptor, and their registration.
//
// Forms with the particle context resolve each run of particles to its
// effect instance's override of the sampler (a default anim-track
// descriptor), else the sampler's own descriptor; plain forms use the
// sampler's descriptor for the whole batch. A run without a descriptor gets
// the entry's default.
#include "ps_samplers_animtrack.h"
#include "ps_scripts_cpu.h"

#include "kr_profiler.h"

#include <cstdio>
#include <cstring>

namespace Flarewisp
{
	namespace
	{
		// Descriptors travel through the entries as CTrackDesc and are cast to CDefault only
		// inside the range functions, after AsTrack and IsDefault have compared their kind ID.
		typedef CParticleSamplerCPU_AnimTrack					CSampler;
		typedef CParticleSamplerDescriptor_AnimTrack			CTrackDesc;
		typedef CParticleSamplerDescriptor_AnimTrack_Default	CDefault;
		typedef TStridedMemoryView<CFloat3>			CResult3;
		typedef TStridedMemoryView<CQuaternion>		CResultQ;
		typedef TStridedMemoryView<const CFloat3>	CPoints;
		typedef TStridedMemoryView<const float>		CCursors;
		typedef TStridedMemoryView<const s32>		CIndices;

#define QW_ANIMTRACK_SCOPE(name)	QW_PROFILE_SCOPE_COLOR(name, 0.0f, 1.0f, 0.3f, 1.0f, 0)

		// FirstTrack's views point at this integer, so it needs static storage. With stride 0 one
		// value serves all n elements, and the descriptor's sampling code takes its single-track
		// path for stride-0 indices instead of sorting elements by track.
		const s32	kTrackZero = 0;

		// The uniform index view of the forms without a track index.
		inline CIndices	FirstTrack(u32 n) { return CIndices(&kTrackZero, n, 0); }

		// The descriptor a run samples: null unless it is an anim-track one.
		inline const CTrackDesc	*AsTrack(const CParticleSamplerDescriptor *desc)
		{
			// The kind is compared before the static_cast because the cast itself checks nothing.
			// A descriptor of another kind becomes null, which leaves callers a single case for a
			// run that cannot be sampled.
			return desc != nullptr && desc->SamplerKindID() == CDefault::ClassSamplerKindID() ? static_cast<const CTrackDesc*>(desc) : nullptr;
		}

		// Calls `run(descriptor or null, a, b)` over the runs of [0, n) that
		// share a descriptor.
		template<typename _Run>
		void	ForEachRun(const CSampler &sampler, const CParticleContext *context, u32 n, _Run &&run)
		{
			// The lambda converts each resolved descriptor through AsTrack, so `run` receives
			// either null or a descriptor of the default anim-track kind. The plain forms come
			// through here as well, with a null context.
			sampler.ForEachDescriptorRun(context, CDefault::ClassSamplerKindID(), n, [&](CParticleSamplerDescriptor *desc, u32 a, u32 b) { run(AsTrack(desc), a, b); });
		}


		// Writes `value` over [a, b). A stride-0 destination is one element shared by the whole
		// batch, so only the run that starts at 0 writes it: for runs [0, 40) and [40, 100) the
		// first writes dst[0] and the second writes nothing.
		template<typename T>
		void	FillRange(const TStridedMemoryView<T> &dst, u32 a, u32 b, const T &value)
		{
			if (dst.Stride() == 0)
			{
				// The count test keeps an empty stride-0 view from being written through.
				if (a == 0 && dst.Count() != 0)
					dst[0] = value;
				return;
			}
			for (u32 i = a; i < b; ++i)
				dst[i] = value;
		}

		// Dereferences `desc`, so callers must test for null first. The range functions cast to
		// CDefault without a check of their own and rely on this test having passed.
		inline bool	IsDefault(const CTrackDesc *desc) { return desc->SamplerKindID() == CDefault::ClassSamplerKindID(); }

		//------------------------------------------------------------------------
		// Range functions

		void	_TrackSamplePosition(const CTrackDesc *desc, u32 a, u32 b, const CResult3 &dst, const CCursors &c, const CIndices &t)
		{
			QW_ANIMTRACK_SCOPE("_TrackSamplePosition");
			// Slicing every view with the same a and b keeps element i paired with its own cursor
			// and track index. The qualified call binds to CDefault's implementation at compile
			// time, so an override in a further derived class would not be reached.
			static_cast<const CDefault*>(desc)->CDefault::SamplePosition(SliceView(dst, a, b), SliceView(c, a, b), SliceView(t, a, b));
		}

		void	_TrackSampleScale(const CTrackDesc *desc, u32 a, u32 b, const CResult3 &dst, const CCursors &c, const CIndices &t)
		{
			QW_ANIMTRACK_SCOPE("_TrackSampleScale");
			static_cast<const CDefault*>(desc)->CDefault::SampleScale(SliceView(dst, a, b), SliceView(c, a, b), SliceView(t, a, b));
		}

		void	_TrackSampleOrientation(const CTrackDesc *desc, u32 a, u32 b, const CResultQ &dst, const CCursors &c, const CIndices &t)
		{
			QW_ANIMTRACK_SCOPE("_TrackSampleOrientation");
			static_cast<const CDefault*>(desc)->CDefault::SampleOrientation(SliceView(dst, a, b), SliceView(c, a, b), SliceView(t, a, b));
		}

		void	_TrackTransform(const CTrackDesc *desc, u32 a, u32 b, const CResult3 &dst, const CPoints &p, const CCursors &c, const CIndices &t, u32 flags)
		{
			QW_ANIMTRACK_SCOPE("_TrackTransform");
			// `flags` decides two things in the descriptor: which curves carry the points, and
			// which parts of the static matrix are applied afterwards.
			static_cast<const CDefault*>(desc)->CDefault::Transform(SliceView(dst, a, b), SliceView(p, a, b), SliceView(c, a, b), SliceView(t, a, b), flags);
		}

		//------------------------------------------------------------------------
		// Sampling entries

		template<typename T, typename _Sample>
		void	RunSampling(const TStridedMemoryView<T> &dst, const CSampler *s, const CParticleContext *ctx, bool gateOpen, const T &fallback, _Sample &&sample)
		{
			// Shared body of the sampling entries: the whole batch gets the fallback when there is
			// no sampler or its gate is closed, otherwise each run is sampled or filled on its
			// own. `sample` writes through the views its caller captured and is given only the
			// range.
			const u32	n = dst.Count();
			if (s == nullptr || !gateOpen)
			{
				// This fallback is final. A descriptor whose track merely lacks the curve behaves
				// differently, because there the default value still goes through the static
				// placement.
				FillRange(dst, 0, n, fallback);
				return;
			}
			ForEachRun(*s, ctx, n, [&](const CTrackDesc *desc, u32 a, u32 b)
			{
				// The null test must stay first, since IsDefault reads through the pointer. One
				// unusable run gets the fallback without affecting the others.
				if (desc == nullptr || !IsDefault(desc))
					FillRange(dst, a, b, fallback);
				else
					sample(desc, a, b);
			});
		}

		// The gate opens when any transform flag is set, not just translation, because a sampled
		// position also passes through the descriptor's full static matrix. The null test in the
		// gate is needed because the argument is evaluated before RunSampling makes its own check.
		void	FnPositionIdxCtx(const CResult3 &dst, CSampler *s, const CCursors &c, const CIndices &t, CParticleContext *ctx)
		{
			RunSampling(dst, s, ctx, s != nullptr && s->TransformFlags() != 0, CFloat3(0.0f), [&](const CTrackDesc *d, u32 a, u32 b) { _TrackSamplePosition(d, a, b, dst, c, t); });
		}
		// Shares the position entry's gate, but falls back to 1 so that a missing track leaves
		// sizes unchanged when multiplied in.
		void	FnScaleIdxCtx(const CResult3 &dst, CSampler *s, const CCursors &c, const CIndices &t, CParticleContext *ctx)
		{
			RunSampling(dst, s, ctx, s != nullptr && s->TransformFlags() != 0, CFloat3(1.0f), [&](const CTrackDesc *d, u32 a, u32 b) { _TrackSampleScale(d, a, b, dst, c, t); });
		}
		// Only the rotate switch opens this gate: a sampler with translation and scale on but
		// rotation off returns the default quaternion for each element.
		void	FnOrientationIdxCtx(const CResultQ &dst, CSampler *s, const CCursors &c, const CIndices &t, CParticleContext *ctx)
		{
			RunSampling(dst, s, ctx, s != nullptr && s->m_TransformRotate, CQuaternion(), [&](const CTrackDesc *d, u32 a, u32 b) { _TrackSampleOrientation(d, a, b, dst, c, t); });
		}

		// The forms below only supply what is missing, a track-0 index view or a null context, and
		// forward to the indexed context form, so behaviour is changed in one place.
		void	FnPositionCtx(const CResult3 &dst, CSampler *s, const CCursors &c, CParticleContext *ctx) { FnPositionIdxCtx(dst, s, c, FirstTrack(dst.Count()), ctx); }
		void	FnPosition(const CResult3 &dst, CSampler *s, const CCursors &c) { FnPositionIdxCtx(dst, s, c, FirstTrack(dst.Count()), nullptr); }
		void	FnPositionIdx(const CResult3 &dst, CSampler *s, const CCursors &c, const CIndices &t) { FnPositionIdxCtx(dst, s, c, t, nullptr); }
		void	FnScaleCtx(const CResult3 &dst, CSampler *s, const CCursors &c, CParticleContext *ctx) { FnScaleIdxCtx(dst, s, c, FirstTrack(dst.Count()), ctx); }
		void	FnScale(const CResult3 &dst, CSampler *s, const CCursors &c) { FnScaleIdxCtx(dst, s, c, FirstTrack(dst.Count()), nullptr); }
		void	FnScaleIdx(const CResult3 &dst, CSampler *s, const CCursors &c, const CIndices &t) { FnScaleIdxCtx(dst, s, c, t, nullptr); }
		void	FnOrientationCtx(const CResultQ &dst, CSampler *s, const CCursors &c, CParticleContext *ctx) { FnOrientationIdxCtx(dst, s, c, FirstTrack(dst.Count()), ctx); }
		void	FnOrientation(const CResultQ &dst, CSampler *s, const CCursors &c) { FnOrientationIdxCtx(dst, s, c, FirstTrack(dst.Count()), nullptr); }
		void	FnOrientationIdx(const CResultQ &dst, CSampler *s, const CCursors &c, const CIndices &t) { FnOrientationIdxCtx(dst, s, c, t, nullptr); }

		//------------------------------------------------------------------------
		// Point transforms and axes

		// The destination of a point or axis entry: packed float3, or one element.
		inline bool	IsPointResult(const CResult3 &dst) { return dst.Stride() == 12 || dst.Count() == 1 || dst.Stride() == 0; }

		// Carries the points of each run with the run's descriptor. Where a run has none, the
		// points pass through unchanged, so the default of these entries is the input rather than
		// a constant.
		void	RunTransform(const CResult3 &dst, const CSampler *s, const CPoints &p, const CCursors &c, const CIndices &t, u32 flags, const CParticleContext *ctx)
		{
			const u32	n = dst.Count();
			// Pass-through for [a, b), used for the whole batch without a sampler and per run
			// without a descriptor.
			auto	copy = [&](u32 a, u32 b)
			{
				// With no input points there is nothing to pass on, and the destination keeps its
				// previous contents.
				if (p.Data() == nullptr)
					return;
				// Both views are packed float3, so the run is one block of (b - a) * 12 bytes: 10
				// elements are 120 bytes.
				if (p.Stride() == 12 && dst.Stride() == 12)
				{
					// Equal addresses mean an in-place transform, where the points already are the
					// result. Otherwise memmove is used because the two views may partly overlap.
					if (static_cast<const void*>(&p[a]) != static_cast<const void*>(&dst[a]))
						memmove(&dst[a], &p[a], u64(b - a) * 12);
					return;
				}
				// The stride test inside the condition stops a stride-0 destination after element
				// 0; a run that starts later writes nothing, as in FillRange.
				for (u32 i = a; i < b && (dst.Stride() != 0 || i == 0); ++i)
					dst[i] = p[i];
			};
			if (s == nullptr)
			{
				copy(0, n);
				return;
			}
			ForEachRun(*s, ctx, n, [&](const CTrackDesc *desc, u32 a, u32 b)
			{
				// Same order of tests as in RunSampling: null first, then the kind.
				if (desc == nullptr || !IsDefault(desc))
					copy(a, b);
				else
					_TrackTransform(desc, a, b, dst, p, c, t, flags);
			});
		}

		enum ETransformKind : u32 { Kind_Transform, Kind_Translate, Kind_Rotate, Kind_Scale };

		// Narrows the sampler's own switches to the part an entry stands for. If a sampler has
		// translation off, Kind_Translate yields 0; the descriptor then selects no curve and
		// builds an identity matrix, so the points come back as they were.
		template<ETransformKind _Kind>
		inline u32	KindFlags(const CSampler *s)
		{
			const u32	mask = s != nullptr ? s->TransformFlags() : 0u;
			switch (_Kind)
			{
			case Kind_Translate:	return mask & CDefault::Transform_Translate;
			case Kind_Rotate:		return mask & CDefault::Transform_Rotate;
			case Kind_Scale:		return mask & CDefault::Transform_Scale;
			default:				return mask;
			}
		}

		// A destination that is neither packed, single nor stride 0 is left untouched, without an
		// error. `_Kind` is a template parameter so that each script name gets a distinct function
		// address to bind.
		template<ETransformKind _Kind>
		void	TCallTransformTrackIdx_Entry(const CResult3 &dst, CSampler *s, const CPoints &p, const CCursors &c, const CIndices &t, CParticleContext *ctx)
		{
			QW_ANIMTRACK_SCOPE("TCallTransformTrackIdx_Entry");
			if (IsPointResult(dst))
				RunTransform(dst, s, p, c, t, KindFlags<_Kind>(s), ctx);
		}
		template<ETransformKind _Kind>
		void	TCallTransform_Entry(const CResult3 &dst, CSampler *s, const CPoints &p, const CCursors &c, CParticleContext *ctx)
		{
			QW_ANIMTRACK_SCOPE("TCallTransform_Entry");
			if (IsPointResult(dst))
				RunTransform(dst, s, p, c, FirstTrack(dst.Count()), KindFlags<_Kind>(s), ctx);
		}
		template<ETransformKind _Kind>
		void	TCallTransformTrackIdx_Plain(const CResult3 &dst, CSampler *s, const CPoints &p, const CCursors &c, const CIndices &t) { TCallTransformTrackIdx_Entry<_Kind>(dst, s, p, c, t, nullptr); }
		template<ETransformKind _Kind>
		void	TCallTransform_Plain(const CResult3 &dst, CSampler *s, const CPoints &p, const CCursors &c) { TCallTransform_Entry<_Kind>(dst, s, p, c, nullptr); }

		// The first three values are handled one by one in AxisOf; the six directions after them
		// are converted by subtraction, so their order has to match EAxis.
		enum EAxisKind : u32 { Axis_SideAbs, Axis_VerticalAbs, Axis_DepthAbs, Axis_LeftDir, Axis_RightDir, Axis_DownDir, Axis_UpDir, Axis_BackwardDir, Axis_ForwardDir };

		template<EAxisKind _Axis>
		CFloat3	AxisOf()
		{
			// The frame is read on each call, so the axis follows the global frame in force at
			// that moment rather than the one at registration.
			const ECoordinateFrame	frame = CCoordinateFrame::GlobalFrame();
			switch (_Axis)
			{
			case Axis_SideAbs:		return CCoordinateFrame::AbsSideAxis(frame);
			case Axis_VerticalAbs:	return CCoordinateFrame::AbsUpAxis(frame);
			case Axis_DepthAbs:		return CCoordinateFrame::AbsForwardAxis(frame);
			// Maps the directions onto EAxis from 0: Axis_LeftDir is 3 and gives 0, Axis_UpDir is
			// 6 and gives 3.
			default:				return CCoordinateFrame::AxisVector(EAxis(u32(_Axis) - u32(Axis_LeftDir)), frame);
			}
		}

		// An axis is treated as a point that may only be rotated: translation and scale stay out
		// of the flags, so position and size of the track do not alter the direction. Without a
		// sampler the frame's axis is returned as it is.
		template<EAxisKind _Axis>
		void	TAxisTrackIdx_Entry(const CResult3 &dst, CSampler *s, const CCursors &c, const CIndices &t, CParticleContext *ctx)
		{
			QW_ANIMTRACK_SCOPE("TAxisTrackIdx_Entry");
			if (!IsPointResult(dst))
				return;
			const CFloat3	axis = AxisOf<_Axis>();
			const u32		flags = s != nullptr && s->m_TransformRotate ? u32(CDefault::Transform_Rotate) : 0u;
			// The stride-0 view repeats the local `axis` for each element. It points into this
			// stack frame, so it must not outlive the call.
			RunTransform(dst, s, CPoints(&axis, dst.Count(), 0), c, t, flags, ctx);
		}
		template<EAxisKind _Axis>
		void	TAxis_Entry(const CResult3 &dst, CSampler *s, const CCursors &c, CParticleContext *ctx)
		{
			QW_ANIMTRACK_SCOPE("TAxis_Entry");
			TAxisTrackIdx_Entry<_Axis>(dst, s, c, FirstTrack(dst.Count()), ctx);
		}
		template<EAxisKind _Axis>
		void	TAxisTrackIdx_Plain(const CResult3 &dst, CSampler *s, const CCursors &c, const CIndices &t) { TAxisTrackIdx_Entry<_Axis>(dst, s, c, t, nullptr); }
		template<EAxisKind _Axis>
		void	TAxis_Plain(const CResult3 &dst, CSampler *s, const CCursors &c) { TAxis_Entry<_Axis>(dst, s, c, nullptr); }

		//------------------------------------------------------------------------
		// Track information

		inline bool	IsScalarResult(u32 stride, u32 count) { return stride == 4 || stride == 0 || count == 1; }

		// Takes no track index, since the count belongs to the descriptor and not to one track.
		void	_GetTrackCount(const CTrackDesc *desc, u32 a, u32 b, const TStridedMemoryView<s32> &dst)
		{
			QW_ANIMTRACK_SCOPE("_GetTrackCount");
			static_cast<const CDefault*>(desc)->CDefault::GetTrackCount(SliceView(dst, a, b));
		}
		void	_GetTrackDuration(const CTrackDesc *desc, u32 a, u32 b, const TStridedMemoryView<float> &dst, const CIndices &t)
		{
			QW_ANIMTRACK_SCOPE("_GetTrackDuration");
			static_cast<const CDefault*>(desc)->CDefault::GetTrackDuration(SliceView(dst, a, b), SliceView(t, a, b));
		}
		void	_GetTrackLength(const CTrackDesc *desc, u32 a, u32 b, const TStridedMemoryView<float> &dst, const CIndices &t)
		{
			QW_ANIMTRACK_SCOPE("_GetTrackLength");
			static_cast<const CDefault*>(desc)->CDefault::GetTrackLength(SliceView(dst, a, b), SliceView(t, a, b));
		}

		// Shared body of the information entries, with 0 for anything that cannot be answered.
		// `resolve` selects between per-run descriptors and the sampler's own.
		template<typename T, typename _Op>
		void	RunInfo(const TStridedMemoryView<T> &dst, const CSampler *s, const CParticleContext *ctx, bool resolve, _Op &&op)
		{
			// Results of any other layout are left unwritten.
			if (!IsScalarResult(dst.Stride(), dst.Count()))
				return;
			const u32	n = dst.Count();
			if (s == nullptr)
			{
				FillRange(dst, 0, n, T(0));
				return;
			}
			// Kept as one lambda so that the resolved and the direct path treat a missing or
			// foreign descriptor alike.
			auto	run = [&](const CTrackDesc *desc, u32 a, u32 b)
			{
				if (desc == nullptr || !IsDefault(desc))
					FillRange(dst, a, b, T(0));
				else
					op(desc, a, b);
			};
			// The direct path asks the sampler for its descriptor once and handles the batch as a
			// single run. The n test spares an empty batch that lookup.
			if (resolve)
				ForEachRun(*s, ctx, n, run);
			else if (n != 0)
				run(AsTrack(s->SamplerDescriptor()), 0, n);
		}

		void	GetTrackCount_Entry(const TStridedMemoryView<s32> &dst, CSampler *s, CParticleContext *ctx)
		{
			QW_ANIMTRACK_SCOPE("GetTrackCount_Entry");
			RunInfo(dst, s, ctx, true, [&](const CTrackDesc *d, u32 a, u32 b) { _GetTrackCount(d, a, b, dst); });
		}
		void	GetTrackCountStatic_Entry(const TStridedMemoryView<s32> &dst, CSampler *s)
		{
			QW_ANIMTRACK_SCOPE("GetTrackCountStatic_Entry");
			RunInfo(dst, s, nullptr, false, [&](const CTrackDesc *d, u32 a, u32 b) { _GetTrackCount(d, a, b, dst); });
		}
		void	GetTrackDuration_Entry(const TStridedMemoryView<float> &dst, CSampler *s, const CIndices &t, CParticleContext *ctx)
		{
			QW_ANIMTRACK_SCOPE("GetTrackDuration_Entry");
			RunInfo(dst, s, ctx, true, [&](const CTrackDesc *d, u32 a, u32 b) { _GetTrackDuration(d, a, b, dst, t); });
		}
		void	GetTrackDurationStatic_Entry(const TStridedMemoryView<float> &dst, CSampler *s, const CIndices &t)
		{
			QW_ANIMTRACK_SCOPE("GetTrackDurationStatic_Entry");
			RunInfo(dst, s, nullptr, false, [&](const CTrackDesc *d, u32 a, u32 b) { _GetTrackDuration(d, a, b, dst, t); });
		}
		void	GetTrackLength_Entry(const TStridedMemoryView<float> &dst, CSampler *s, const CIndices &t, CParticleContext *ctx)
		{
			QW_ANIMTRACK_SCOPE("GetTrackLength_Entry");
			RunInfo(dst, s, ctx, true, [&](const CTrackDesc *d, u32 a, u32 b) { _GetTrackLength(d, a, b, dst, t); });
		}
		void	GetTrackLengthStatic_Entry(const TStridedMemoryView<float> &dst, CSampler *s, const CIndices &t)
		{
			QW_ANIMTRACK_SCOPE("GetTrackLengthStatic_Entry");
			RunInfo(dst, s, nullptr, false, [&](const CTrackDesc *d, u32 a, u32 b) { _GetTrackLength(d, a, b, dst, t); });
		}

#undef QW_ANIMTRACK_SCOPE

		//------------------------------------------------------------------------
		// Registration

		using ParticleScript::CPU::SFunctionEntry;
		using ParticleScript::CPU::Bind;

		// One row: a base name and its four bindings, in the order of the
		// forms context, plain, index with context, index plain.
		struct SRow
		{
			// Needed only while the table is being built, because Add copies the text into
			// m_Names.
			const char				*m_Name;
			Compiler::SCPUBinding	m_Bindings[4];
		};

		template<ETransformKind _Kind>
		SRow	TransformRow(const char *name)
		{
			return { name, { Bind(&TCallTransform_Entry<_Kind>), Bind(&TCallTransform_Plain<_Kind>),
							 Bind(&TCallTransformTrackIdx_Entry<_Kind>), Bind(&TCallTransformTrackIdx_Plain<_Kind>) } };
		}
		template<EAxisKind _Axis>
		SRow	AxisRow(const char *name)
		{
			return { name, { Bind(&TAxis_Entry<_Axis>), Bind(&TAxis_Plain<_Axis>), Bind(&TAxisTrackIdx_Entry<_Axis>), Bind(&TAxisTrackIdx_Plain<_Axis>) } };
		}

		// Must equal the number of Add calls: 3 + 4 + 9 = 16 rows with two forms each make 32, the
		// 3 information functions make 35, and two passes make 70.
		constexpr u32	kAnimTrackBindingCount = 70;
		// Has to hold the longest name with its terminator: "sampleOrientation_float_int_pCtxI"
		// has 33 characters and so takes 34 of the 40.
		constexpr u32	kNameCapacity = 40;

		// The entries point at the names stored in the same object, so a copied table would still
		// refer to the original's text. It is meant to be built once and stay in place.
		struct SAnimTrackTable
		{
			char			m_Names[kAnimTrackBindingCount][kNameCapacity];
			SFunctionEntry	m_Entries[kAnimTrackBindingCount];
			u32				m_Count = 0;

			// `format` must take exactly two strings, base then suffix: "%s_float%s" with "axisUp"
			// and "_pCtxI" gives "axisUp_float_pCtxI".
			void	Add(const char *format, const char *base, const char *suffix, const Compiler::SCPUBinding &binding)
			{
				// Entries beyond the capacity are dropped silently, so a new row also requires a
				// larger kAnimTrackBindingCount.
				if (m_Count >= kAnimTrackBindingCount)
					return;
				char	*name = m_Names[m_Count];
				snprintf(name, kNameCapacity, format, base, suffix);
				m_Entries[m_Count] = { "samplerAnimPath", name, binding };
				++m_Count;
			}

			SAnimTrackTable()
			{
				const SRow	sampling[] =
				{
					{ "samplePosition", { Bind(&FnPositionCtx), Bind(&FnPosition), Bind(&FnPositionIdxCtx), Bind(&FnPositionIdx) } },
					{ "sampleScale", { Bind(&FnScaleCtx), Bind(&FnScale), Bind(&FnScaleIdxCtx), Bind(&FnScaleIdx) } },
					{ "sampleOrientation", { Bind(&FnOrientationCtx), Bind(&FnOrientation), Bind(&FnOrientationIdxCtx), Bind(&FnOrientationIdx) } },
				};
				const SRow	transforms[] =
				{
					TransformRow<Kind_Transform>("transform"), TransformRow<Kind_Translate>("translate"),
					TransformRow<Kind_Rotate>("rotate"), TransformRow<Kind_Scale>("scale"),
				};
				const SRow	axes[] =
				{
					AxisRow<Axis_SideAbs>("axisSide"), AxisRow<Axis_VerticalAbs>("axisVertical"), AxisRow<Axis_DepthAbs>("axisDepth"),
					AxisRow<Axis_LeftDir>("axisLeft"), AxisRow<Axis_RightDir>("axisRight"), AxisRow<Axis_DownDir>("axisDown"),
					AxisRow<Axis_UpDir>("axisUp"), AxisRow<Axis_BackwardDir>("axisBackward"), AxisRow<Axis_ForwardDir>("axisForward"),
				};
				// Indexed by pass, so the plain bindings come first here, the reverse of the order
				// inside an SRow.
				const Compiler::SCPUBinding	info[2][3] =
				{
					{ Bind(&GetTrackCountStatic_Entry), Bind(&GetTrackDurationStatic_Entry), Bind(&GetTrackLengthStatic_Entry) },
					{ Bind(&GetTrackCount_Entry), Bind(&GetTrackDuration_Entry), Bind(&GetTrackLength_Entry) },
				};
				// The track index is already part of these names because the functions have no
				// form without it; trackCount takes no index at all.
				const char	*infoNames[3] = { "trackCount", "trackDuration_int", "trackLength_int" };
				// Two passes, plain names then "_pCtxI"; within a row the form
				// without an index comes first.
				for (u32 pass = 0; pass < 2; ++pass)
				{
					const char	*suffix = pass == 0 ? "" : "_pCtxI";
					// Index into SRow::m_Bindings: pass 0 uses 1 and, for the track-index form, 1
					// + 2 = 3; pass 1 uses 0 and 2.
					const u32	form = pass == 0 ? 1u : 0u;
					for (const SRow &row : sampling)
					{
						Add("%s_float%s", row.m_Name, suffix, row.m_Bindings[form]);
						Add("%s_float_int%s", row.m_Name, suffix, row.m_Bindings[form + 2]);
					}
					for (const SRow &row : transforms)
					{
						Add("%s_float3_float%s", row.m_Name, suffix, row.m_Bindings[form]);
						Add("%s_float3_float_int%s", row.m_Name, suffix, row.m_Bindings[form + 2]);
					}
					for (const SRow &row : axes)
					{
						Add("%s_float%s", row.m_Name, suffix, row.m_Bindings[form]);
						Add("%s_float_int%s", row.m_Name, suffix, row.m_Bindings[form + 2]);
					}
					for (u32 k = 0; k < 3; ++k)
						Add("%s%s", infoNames[k], suffix, info[pass][k]);
				}
			}
		};
	}

	namespace ParticleScript
	{
		namespace CPU
		{
			TMemoryView<const SFunctionEntry>	AnimTrackFunctionEntries()
			{
				// Built on the first call, with initialisation guarded by the language, and kept
				// for the rest of the program, so the returned view and the name pointers in it
				// stay valid.
				static const SAnimTrackTable	table;
				return TMemoryView<const SFunctionEntry>(table.m_Entries, table.m_Count);
			}

			bool	RegisterAnimTrackSamplerFunctions() { return RegisterFunctionTable(AnimTrackFunctionEntries()); }
		}
	}
}
