// The CPU implementations of the script built-ins: their call stubs, the
// tables that register them under their link names, and the start-up
// sequence of those tables.
//
// A compiled CPU program calls a built-in through its binding: the VM hands
// the binding's call stub the argument slots (Compiler::FCPUCallStub) and the
// native function, and the stub unpacks the slots into the function's own
// parameter list. There is one stub per native signature, TCallStub<F>; a
// parameter's C++ type says how its slot is read:
//   - const TStridedMemoryView<T> & : a stream, the slot points at a view
//     record (a stride of 0 means element 0 for every lane);
//   - a pointer: an object or context pointer, the slot itself;
//   - CGuid: a bound event's index, held in the slot's low 4 bytes;
//   - s32, u32, float, bool: a 4-byte value in the slot's low 4 bytes (bool
//     lanes are 0 or -1: any non-zero value reads true);
//   - const T & of any other type: a value above 4 bytes, the slot points at it.
// A function returning a value has it stored whole at the result storage: 4
// bytes for bool (-1 for true, 0 for false), int and float, 8, 12 or 16 for
// the vector types. Functions computing one value per lane take their result
// as a first stream parameter instead and return nothing.
#pragma once

#include "cp_cpu_bindings.h"
#include "kr_memoryviews.h"
#include "kr_string.h"

#include <cstring>
#include <type_traits>
#include <utility>

namespace Flarewisp
{
	class CParticleRandomContext;
	class CParticleSamplerCPU_Curve;

	namespace ParticleScript
	{
		namespace CPU
		{
			namespace Internal
			{
				template<typename T>
				struct TIsStridedView : std::false_type {};
				template<typename T>
				struct TIsStridedView<TStridedMemoryView<T>> : std::true_type {};

				template<typename P>
				inline P	ReadSlot(void *slot)
				{
					using T = std::remove_cv_t<std::remove_reference_t<P>>;
					if constexpr (std::is_pointer_v<T>)
						return static_cast<T>(slot);
					else if constexpr (std::is_same_v<T, bool>)
					{
						s32	v;
						memcpy(&v, &slot, 4);
						return v != 0;
					}
					else if constexpr (std::is_same_v<T, CGuid>)
					{
						// A bound event's object is its index, held in the slot itself.
						u32	v;
						memcpy(&v, &slot, 4);
						return CGuid(v);
					}
					else if constexpr (std::is_arithmetic_v<T>)
					{
						static_assert(sizeof(T) == 4, "values travel as 4 bytes in their slot");
						T	v;
						memcpy(&v, &slot, 4);
						return v;
					}
					else
					{
						// Views and values above 4 bytes: the slot points at them.
						static_assert(std::is_reference_v<P>, "pass views and wide values by reference");
						static_assert(TIsStridedView<T>::value || sizeof(T) > 4, "small values travel by value");
						return *static_cast<T*>(slot);
					}
				}

				template<typename R>
				inline void	StoreResult(void *result, const R &value)
				{
					if (result == nullptr)
						return;
					if constexpr (std::is_same_v<R, bool>)
					{
						const s32	v = value ? -1 : 0;
						memcpy(result, &v, 4);
					}
					else
					{
						static_assert(sizeof(R) == 4 || sizeof(R) == 8 || sizeof(R) == 12 || sizeof(R) == 16, "results are 4 to 16 bytes");
						memcpy(result, &value, sizeof(R));
					}
				}
			}

			namespace Internal
			{
				// How ReadSlot reads a parameter of that type.
				template<typename P>
				constexpr u32	SlotKind()
				{
					using T = std::remove_cv_t<std::remove_reference_t<P>>;
					// Contexts and samplers arrive as pointers, a bound event as its
					// index: each is the object a handle names.
					if constexpr (std::is_pointer_v<T> || std::is_same_v<T, CGuid>)
						return Compiler::CallSlot_Object;
					else if constexpr (std::is_arithmetic_v<T>)
						return Compiler::CallSlot_Value;
					else if constexpr (TIsStridedView<T>::value)
						return Compiler::CallSlot_View;
					else
						return Compiler::CallSlot_Address;
				}
			}

			template<typename F>
			struct TCallStub;

			template<typename R, typename... A>
			struct TCallStub<R(A...)>
			{
				typedef R	(*FNative)(A...);

				// The slots the native function takes, one per parameter.
				static constexpr u64	kSlots = []()
				{
					u64	slots = 0;
					((slots = Compiler::AddCallSlot(slots, Internal::SlotKind<A>())), ...);
					return slots;
				}();

				static void	Call(void *const *slots, u32 count, void *function, void *result)
				{
					(void)count;
					_Call(slots, reinterpret_cast<FNative>(function), result, std::index_sequence_for<A...>());
				}

			private:
				template<size_t... I>
				static void	_Call(void *const *slots, FNative fn, void *result, std::index_sequence<I...>)
				{
					(void)slots;
					if constexpr (std::is_void_v<R>)
						fn(Internal::ReadSlot<A>(slots[I])...);
					else
						Internal::StoreResult(result, fn(Internal::ReadSlot<A>(slots[I])...));
				}
			};

			// The binding of a native function with its signature's stub.
			template<typename R, typename... A>
			inline Compiler::SCPUBinding	Bind(R (*fn)(A...))
			{
				Compiler::SCPUBinding	b;
				b.m_CallStub = reinterpret_cast<void*>(&TCallStub<R(A...)>::Call);
				b.m_Function = reinterpret_cast<void*>(fn);
				b.m_Slots = TCallStub<R(A...)>::kSlots;
				return b;
			}

			// One registered name: prefix ("" for free functions), link name and
			// binding. An entry without a function is one whose implementation is
			// not built in: it is skipped, not a failure.
			struct SFunctionEntry
			{
				const char				*m_Prefix;
				const char				*m_Name;
				Compiler::SCPUBinding	m_Binding;
			};

			// Registers every entry, in order, even after one failed; true when
			// all that were tried registered. While RemoveScriptBindings runs the
			// tables it removes each entry instead (see there).
			bool	RegisterFunctionTable(TMemoryView<const SFunctionEntry> entries);
			// The AND of the sub-tables called in order, stopping at the first
			// that fails.
			bool	RegisterSubTables(TMemoryView<bool (*const)()> tables);

			// The entry list of a table: the random table's, and the tables
			// filled by their own units.
			TMemoryView<const SFunctionEntry>	RandomFunctionEntries();
			TMemoryView<const SFunctionEntry>	SceneFunctionEntries();
			TMemoryView<const SFunctionEntry>	ViewFunctionEntries();
			// The spatial-layer table's 95 names (the entries of the queries not
			// built yet have no function).
			TMemoryView<const SFunctionEntry>	SpatialLayerFunctionEntries();
			// The curve sampler's 42 bindings, in registration order.
			TMemoryView<const SFunctionEntry>	CurveFunctionEntries();
			// The double curve's 16, in registration order.
			TMemoryView<const SFunctionEntry>	DoubleCurveFunctionEntries();
			// The image sampler's 72 ("samplerTexture1", then "samplerTexture4"), in registration order.
			TMemoryView<const SFunctionEntry>	ImageSamplerFunctionEntries();
			// The text sampler's 16 ("samplerText"), in registration order.
			TMemoryView<const SFunctionEntry>	TextSamplerFunctionEntries();
			// The event-stream sampler's 11 ("samplerEventStream"), in registration order.
			TMemoryView<const SFunctionEntry>	EventStreamSamplerFunctionEntries();

			// One name of the shape sampler's attribute functions ("sampleVertexPosition",
			// ... "sampleColor9") with its result and parametric-coordinate
			// component counts and its four forms: at coordinates with the particle
			// context ("_int3" then "_pCtxI"), at coordinates ("_int3"), at random
			// with the context ("_RandCtx_pCtxI"), at random ("_RandCtx").
			struct SShapeAttributeRow
			{
				const char				*m_Name;
				u32						m_ResultComponents;
				u32						m_PCoordsComponents;
				Compiler::SCPUBinding	m_Forms[4];
			};
			constexpr u32	kShapeAttributeRowCount = 104;
			// Position, Normal, Tangent, Velocity, Texcoord, Texcoord0-9, Color,
			// Color0-9, each as sampleVertexX, sampleSurfaceX, sampleVolumeX, sampleX.
			TMemoryView<const SShapeAttributeRow>	ShapeAttributeRows();
			// The shape sampler's 504 bindings ("samplerShape:..." and the 16
			// global "shape." functions), in registration order.
			TMemoryView<const SFunctionEntry>	ShapeFunctionEntries();
			// The vector field's 6, in registration order.
			TMemoryView<const SFunctionEntry>	VectorFieldFunctionEntries();
			// The grid sampler's 896: 28 per grid script type, in registration order.
			TMemoryView<const SFunctionEntry>	GridFunctionEntries();
			// The anim track's 70 ("samplerAnimPath"), in registration order.
			TMemoryView<const SFunctionEntry>	AnimTrackFunctionEntries();

			bool	RegisterMathsFunctions();
			bool	RegisterDebugFunctions();
			bool	RegisterSceneFunctions();
			bool	RegisterEffectFunctions();
			bool	RegisterSelfFunctions();
			bool	RegisterSimFunctions();
			bool	RegisterXFormFunctions();
			bool	RegisterViewFunctions();
			bool	RegisterSamplerFunctions();
			bool	RegisterSpatialLayerFunctions();
			bool	RegisterEventFunctions();
			bool	RegisterRandomFunctions();

			// The CPU samplers' tables, called by RegisterSamplerFunctions in this order.
			bool	RegisterAnimTrackSamplerFunctions();
			bool	RegisterCurveFunctions();
			bool	RegisterCurveSamplerFunctions();
			bool	RegisterShapeSamplerFunctions();
			bool	RegisterAudioSamplerFunctions();
			bool	RegisterTextSamplerFunctions();
			bool	RegisterImageSamplerFunctions();
			bool	RegisterImageAtlasSamplerFunctions();
			bool	RegisterGridSamplerFunctions();
			bool	RegisterVectorFieldSamplerFunctions();
			bool	RegisterEventStreamSamplerFunctions();
			// The audio sampler's 4, in registration order.
			TMemoryView<const SFunctionEntry>	AudioFunctionEntries();
			// The atlas sampler's 10, in registration order.
			TMemoryView<const SFunctionEntry>	ImageAtlasFunctionEntries();

			// The twelve tables in start-up order (maths, debug, scene, effect,
			// self, sim, transforms, view, samplers, spatial layers, events,
			// random); stops at the first that fails and returns the last result.
			// On success logs "Script bindings setup : %.2f ms" (info, class
			// "Particles").
			bool	SetupScriptBindings();

			// The inverse of SetupScriptBindings, for the particles library's
			// shutdown: runs the twelve tables again, every one of them, with each
			// entry's key removed where it is still bound to that entry's binding.
			// A later start-up can then register them again. Nothing happens
			// without a binding table.
			void	RemoveScriptBindings();

			// The random functions, one call per batch of lanes. Each writes its
			// result view's count of elements at the view's stride and draws from
			// the random context (never null).
			void	_FnMathsRand1(const TStridedMemoryView<float> &result, const TStridedMemoryView<const float> &min,
								  const TStridedMemoryView<const float> &max, const CParticleRandomContext *random);
			void	_FnMathsRand2(const TStridedMemoryView<float> &result, const TStridedMemoryView<const float> &min,
								  const TStridedMemoryView<const float> &max, const CParticleRandomContext *random);
			void	_FnMathsRand3(const TStridedMemoryView<float> &result, const TStridedMemoryView<const float> &min,
								  const TStridedMemoryView<const float> &max, const CParticleRandomContext *random);
			void	_FnMathsRand4(const TStridedMemoryView<float> &result, const TStridedMemoryView<const float> &min,
								  const TStridedMemoryView<const float> &max, const CParticleRandomContext *random);
			// Unit vectors, uniform on the sphere.
			void	_FnMathsVrand(const TStridedMemoryView<float> &result, const CParticleRandomContext *random);
			// Points between the radii A and B (negative radii count as 0).
			void	_FnMathsVrandParam(const TStridedMemoryView<float> &result, const TStridedMemoryView<const float> &radiusA,
									   const TStridedMemoryView<const float> &radiusB, const CParticleRandomContext *random);
			// The same with the radial parameter mapped through the curve's
			// inverse cumulative distribution (skipped without a curve).
			void	_FnMathsVrandParamCDF(const TStridedMemoryView<float> &result, const TStridedMemoryView<const float> &radiusA,
										  const TStridedMemoryView<const float> &radiusB, const CParticleSamplerCPU_Curve *curve,
										  const CParticleRandomContext *random, void *particleContext);
			// x -> a x + b applied n times (n <= 0: x), 32-bit wrap-around.
			void	_FnMathsMaddLoop(const TStridedMemoryView<s32> &result, const TStridedMemoryView<const s32> &x, s32 a, s32 b, s32 n);
			// The M and K of x -> M x + K, the n-fold map.
			void	MaddLoopCoefficients(s32 a, s32 b, s32 n, u32 &outM, u32 &outK);
		}
	}
}
