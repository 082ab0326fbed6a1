// The graph generators' evaluation: what the texture, vector-field and
// geometry generators that run an effect share.
//
// A graph generator holds a link to an effect ("Effect"). For one generation
// it makes a simulation context (a kind of CGraphSimulationCtx), which:
//   1. compiles the effect for the CPU (CompileEffect): the baker's attribute
//      export registered for the compile, mode 2 with determinism on, a
//      CEffectCompiler over the generator file's path and its context's file
//      system with the CPU target. A failed build pushes the kind's headline
//      ("failed compiling texture generator", ...), then up to four distinct
//      compiler errors and "... and %d more". No effect, or a compiler that
//      cannot be set up, fails without a message;
//   2. makes a private simulation (SetupScene): the kind's generator scene
//      (an IParticleScene tagged with the kind's four characters, dropping the
//      script's debug messages, holding the kind's hooks) installed in a
//      medium collection of its own, the hooks bound to the context;
//   3. starts one instance of the effect in it (SetupEffectInstance): its
//      release listener registered, the kind's static attributes written, its
//      seed fixed to the generator's, started at the origin. Without an effect
//      this succeeds with no instance, and dispatches do nothing;
//   4. runs dispatches: each writes the kind's reserved attributes (an
//      attribute the effect does not declare, or declares with another type,
//      is skipped) and advances the collection by exactly one update, waited
//      for before the next (unless m_OnDispatchDone is set, which is told
//      instead of waiting).
// The generator destroys the context when the generation ends; a failed begin
// destroys it too, so the next bake of the same loaded generator tries again.
//
// Dispatch grids (DispatchGrid): an extent is cut into count = ceil(E / B)
// dispatches per axis of the smallest equal size covering it, ceil(E / count);
// the last one along an axis whose dispatches overrun E starts one element
// early. Blocks: 512 for a flat texture tile, 64 for a deep one and for
// vector fields.
//
// Hooks: a generator scene's hooks are bound callbacks whose object is the
// context; its Invoke operations call a hook that is set and do nothing
// otherwise. The store hooks (StoreLanes) take strided views of element
// indices, values and lane flags: unequal index and value counts, or no
// output, write nothing; a lane whose flag is 0 is skipped (a stride-0 flag
// view holds one flag for every lane; a flag view shorter than the indices
// writes nothing); an index past the end lands on the last element. They take
// no lock: stores from several workers at once write distinct elements when
// their lanes are distinct.
//
// Threads: a context, its scene and its collection belong to the bake's
// thread; only the updates' jobs (and the hooks they may call) run on the
// workers, between Update and the end of UpdateFence.
#pragma once

#include "ps_particle_scene.h"
#include "ps_update_args.h"

#include "hbo_declaration.h"
#include "kr_bound_callback.h"
#include "kr_mem.h"
#include "kr_memoryviews.h"
#include "kr_message_stream.h"
#include "kr_refcounter.h"
#include "mt_vector.h"

namespace Flarewisp
{
	class CParticleEffect;
	class CParticleEffectInstance;
	class CParticleMediumCollection;
	struct SEffectBuildResult;

	namespace GraphGenerators
	{
		// The base-type codes of the reserved attributes.
		enum EAttributeType : u32
		{
			Type_Int = 25,
			Type_Int3 = 27,
			Type_Int4 = 28,
			Type_Float = 31,
			Type_Float3 = 33,
		};

		static constexpr u32	kBlock2D = 512;
		static constexpr u32	kBlock3D = 64;
		// The time step of the first frame: the simulation needs a step.
		static constexpr float	kFirstStep = 0.000001f;

		// The dispatches covering one extent (a tile or a frame).
		struct SDispatchGrid
		{
			CUint3	m_Counts = CUint3(0u);		// dispatches per axis
			CInt3	m_Dimensions = CInt3(0);	// extent of one dispatch

			u32		PerExtent() const { return m_Counts.x() * m_Counts.y() * m_Counts.z(); }
			// The first element of dispatch k (< PerExtent()) inside the extent;
			// 0 for a grid without dispatches.
			CInt3	SubCoord(u32 k, const CUint3 &extent) const;
		};
		// An extent of 0 on an axis gives no dispatch along it.
		SDispatchGrid	DispatchGrid(const CUint3 &extent, u32 block);

		// The frame time arguments of one update: both steps `dt`, scale 1.
		SUpdateTimeArgs	TimeArgs(float dt, float totalTime);

		// Pushes the compiler's errors of a failed build after `headline`.
		void	ReportCompileErrors(const SEffectBuildResult &result, const char *headline, CMessageStream &messages);

		// The store hook contract over `count` elements at `out`; true when the
		// call reached the output (the caller then sets its written flag).
		template<typename T>
		bool	StoreLanes(T *out, u32 count, const TStridedMemoryView<const u32> &indices, const TStridedMemoryView<const T> &values,
						   const TStridedMemoryView<const u32> &flags)
		{
			if (indices.Count() != values.Count() || out == nullptr)
				return false;
			if (count == 0)
				return true;
			const u32	lanes = indices.Count();
			const u32	last = count - 1;
			if (flags.Virtual())
			{
				if (flags.Data() == nullptr || flags[0] == 0)
					return true;
				for (u32 j = 0; j < lanes; ++j)
				{
					const u32	index = indices[j];
					out[index < last ? index : last] = values[j];
				}
				return true;
			}
			if (flags.Count() < lanes)
				return true;
			for (u32 j = 0; j < lanes; ++j)
			{
				if (flags[j] == 0)
					continue;
				const u32	index = indices[j];
				out[index < last ? index : last] = values[j];
			}
			return true;
		}
	}

	// A generator scene: the kind's tag, the script's debug messages dropped,
	// every other query left to the defaults (no hits, default contacts, no
	// audio). The kinds add their hooks.
	class CGeneratorScene : public IParticleScene
	{
	public:
		explicit CGeneratorScene(u32 tag) : m_Tag(tag) {}
		~CGeneratorScene() override = default;

		u32		SceneTag() const override { return m_Tag; }
		void	OnDebugMessage(u32, s32, const CParticleEvaluationContext *, const TStridedMemoryView<const s32> &) override {}

	private:
		u32		m_Tag;
	};

	// One generation's simulation; the kinds give the effect, the seed, the
	// scene and the attributes.
	class CGraphSimulationCtx
	{
	public:
		typedef TBoundCallback<CGraphSimulationCtx*>	FDispatchDone;

		explicit CGraphSimulationCtx(CBaseObject *generator);
		virtual ~CGraphSimulationCtx();

		bool	CompileEffect(CMessageStream &messages);
		bool	SetupScene();
		bool	SetupEffectInstance();
		// Fences and clears the collection, then starts an instance again when
		// the old one was dropped.
		bool	ResetEffectInstance();
		// Runs in a collection someone else owns (the owned one and its scene
		// go).
		void	SetMediumCollection(CParticleMediumCollection *collection, CParticleEffectInstance *instance);
		bool	IsValid() const { return m_Generator != nullptr; }
		// Generator, collection and instance present: what a dispatch needs.
		bool	CanDispatch() const;

		// The kind's dispatches, in order.
		void	DispatchAll();
		virtual u32		DispatchCount() const = 0;
		virtual void	Dispatch(u32 dispatchIndex) = 0;

		CBaseObject					*Generator() const { return m_Generator.Get(); }
		IParticleScene				*Scene() const { return m_Scene; }
		CParticleMediumCollection	*MediumCollection() const { return m_MediumCollection; }
		CParticleEffectInstance		*EffectInstance() const { return m_EffectInstance.Get(); }
		bool						OwnsSimulation() const { return m_OwnsSimulation; }

		// The instance's release listener.
		static void	_OnEffectInstanceReleased(void *context, TRefPtr<CParticleEffectInstance> instance);

		FDispatchDone	m_OnDispatchDone;
		bool			m_HasWritten = false;

	protected:
		virtual CParticleEffect	*_Effect() const = 0;
		virtual u32				_Seed() const = 0;
		virtual const char		*_CompileFailureText() const = 0;
		// A new scene of the kind (hooks empty), null when out of memory.
		virtual IParticleScene	*_NewScene() = 0;
		// Binds the kind's hooks of m_Scene to this context.
		virtual void			_BindHooks() = 0;
		// The attributes written before the instance starts.
		virtual void			_WriteStaticAttributes() = 0;

		// Writes a reserved attribute when the effect declares it with that type.
		void	_SetAttribute(const char *name, u32 baseType, const void *value16);
		void	_SetInt(const char *name, s32 value) { const s32 v[4] = { value, 0, 0, 0 }; _SetAttribute(name, GraphGenerators::Type_Int, v); }
		void	_SetInt3(const char *name, const CInt3 &value) { const s32 v[4] = { value.x(), value.y(), value.z(), 0 }; _SetAttribute(name, GraphGenerators::Type_Int3, v); }
		void	_SetInt4(const char *name, const CInt4 &value) { const s32 v[4] = { value.x(), value.y(), value.z(), value.w() }; _SetAttribute(name, GraphGenerators::Type_Int4, v); }
		void	_SetFloat(const char *name, float value) { const float v[4] = { value, 0.0f, 0.0f, 0.0f }; _SetAttribute(name, GraphGenerators::Type_Float, v); }
		void	_SetFloat3(const char *name, const CFloat3 &value) { const float v[4] = { value.x(), value.y(), value.z(), 0.0f }; _SetAttribute(name, GraphGenerators::Type_Float3, v); }
		// One update with these times, then the wait (or the completion callback).
		void	_Advance(float dt, float totalTime);

	private:
		void	_DestroyOwnedSimulation();
		void	_DropInstance();

		PBaseObject							m_Generator;
		IParticleScene						*m_Scene = nullptr;
		CParticleMediumCollection			*m_MediumCollection = nullptr;
		TRefPtr<CParticleMediumCollection>	m_OwnedCollection;		// the reference behind an owned m_MediumCollection
		TRefPtr<CParticleEffectInstance>	m_EffectInstance;
		bool								m_OwnsSimulation = false;
	};

	namespace GraphGenerators
	{
		// A generation's context: `context` becomes a new one over
		// `generator`, with its effect compiled and its scene set up (and its
		// effect instance, with `withInstance`). On any failure it is deleted
		// and null again, so that a mended effect compiles (and reports) on
		// the next try.
		template <class TContext, class TGenerator>
		bool	BeginContext(TContext *&context, TGenerator *generator, CMessageStream &messages, bool withInstance)
		{
			context = Mem::New<TContext>(generator);
			if (context == nullptr)
				return false;
			if (context->CompileEffect(messages) && context->SetupScene() && (!withInstance || context->SetupEffectInstance()))
				return true;
			Mem::Delete(context);
			context = nullptr;
			return false;
		}
	}
}
