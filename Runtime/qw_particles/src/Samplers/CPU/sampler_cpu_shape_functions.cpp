// The shape sampler's script functions: the properties of the shape, the
// sampling of parametric coordinates, the spatial queries and ray casts, and
// the registration of every "samplerShape" and "shape." binding.
#include "ps_samplers_shape.h"
#include "ps_scripts_cpu.h"
#include "sampler_cpu_shape_rays.h"

#include "kr_profiler.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace Flarewisp
{
	namespace
	{
		typedef CParticleSamplerDescriptor_Shape_Default	CDesc;

		// Elements [a, b) of an input view, or an empty view when its tag is not
		// the expected one or when, varying, it does not reach b.
		template<typename T>
		TStridedMemoryView<T>	Input(const SParticleEvaluationBuffer &in, u32 expectedType, u32 a, u32 b)
		{
			// A varying input must reach the end of the run: with 100 elements, the run [96, 128)
			// gets an empty view and not a partial one. A uniform input has stride 0 and passes
			// whatever its count.
			if (in.m_Type != expectedType || in.m_Data == nullptr || (in.m_Stride != 0 && in.m_Count < b))
				return TStridedMemoryView<T>();
			// The view starts at element a, so index 0 in it matches index 0 of the view that
			// Output gives for the same run.
			return TStridedMemoryView<T>(reinterpret_cast<T*>(in.At(a)), b - a, in.m_Stride);
		}

		// A whole input view for n particles (a uniform one serves them all), or
		// an empty view under another tag.
		template<typename T>
		TStridedMemoryView<T>	Whole(const SParticleEvaluationBuffer &in, u32 expectedType, u32 n)
		{
			if (in.m_Type != expectedType || in.m_Data == nullptr)
				return TStridedMemoryView<T>();
			// A uniform input reports n elements, although it stores one value, so that it does
			// not shorten the batch. A varying input keeps its own count, and here, unlike in
			// Input, a short one is not refused.
			return TStridedMemoryView<T>(static_cast<T*>(in.m_Data), in.m_Stride == 0 ? n : in.m_Count, in.m_Stride);
		}

		// Elements [a, b) of the result, or an empty view under another tag.
		template<typename T>
		TStridedMemoryView<T>	Output(const SParticleEvaluationBuffer &out, u32 expectedType, u32 a, u32 b)
		{
			// A wrong tag yields a view without data, which the descriptor's packed test then
			// refuses.
			if (out.m_Type != expectedType)
				return TStridedMemoryView<T>();
			return out.Slice(a, b).View<T>();
		}

		// The property functions: one value for the whole result. A stride-0
		// result is one element (the descriptor wants packed results).
		struct SPropertyRow
		{
			const char	*m_Name;
			u32			m_Type;
			// The table's lambdas capture nothing, which is what lets them convert to this plain
			// function pointer.
			bool		(*m_Eval)(const CDesc &desc, const SParticleEvaluationBuffer &result, u32 a, u32 b);
		};

// The call argument is pasted after "d.", so it has to name a descriptor method and refer to the
// output view as v.
#define QW_SHAPE_PROPERTY(name, type, view, call)																		\
		{ name, type, [](const CDesc &d, const SParticleEvaluationBuffer &r, u32 a, u32 b) -> bool	\
			{ const TStridedMemoryView<view> v = Output<view>(r, type, a, b); return d.call; } }

		// A row's position is its identity: TShapeProperty_Entry<i> and _EvalProperty use the
		// index, and registration pairs the name of row i with the binding of entry i. The numbers
		// given to GetAxis are the directions that it passes on to the coordinate frame.
		const SPropertyRow	kPropertyRows[] =
		{
			QW_SHAPE_PROPERTY("surface", BaseType_Float, float, GetSurface(v)),
			QW_SHAPE_PROPERTY("volume", BaseType_Float, float, GetVolume(v)),
			QW_SHAPE_PROPERTY("boundsMin", BaseType_Float3, CFloat3, GetBoundsMin(v)),
			QW_SHAPE_PROPERTY("boundsMax", BaseType_Float3, CFloat3, GetBoundsMax(v)),
			QW_SHAPE_PROPERTY("radius", BaseType_Float, float, GetRadius(v)),
			QW_SHAPE_PROPERTY("innerRadius", BaseType_Float, float, GetInnerRadius(v)),
			QW_SHAPE_PROPERTY("height", BaseType_Float, float, GetHeight(v)),
			QW_SHAPE_PROPERTY("vertexCount", BaseType_Int, s32, GetVertexCount(v)),
			QW_SHAPE_PROPERTY("triangleCount", BaseType_Int, s32, GetTriangleCount(v)),
			QW_SHAPE_PROPERTY("tetraCount", BaseType_Int, s32, GetTetraCount(v)),
			QW_SHAPE_PROPERTY("meshScale", BaseType_Float3, CFloat3, GetMeshScale(v)),
			QW_SHAPE_PROPERTY("boxDim", BaseType_Float3, CFloat3, GetBoxDimensions(v)),
			QW_SHAPE_PROPERTY("type", BaseType_Int, s32, GetShapeType(v)),
			QW_SHAPE_PROPERTY("axisSide", BaseType_Float3, CFloat3, GetAxisSide(v)),
			QW_SHAPE_PROPERTY("axisVertical", BaseType_Float3, CFloat3, GetAxisVertical(v)),
			QW_SHAPE_PROPERTY("axisDepth", BaseType_Float3, CFloat3, GetAxisDepth(v)),
			QW_SHAPE_PROPERTY("axisLeft", BaseType_Float3, CFloat3, GetAxis(v, 0)),
			QW_SHAPE_PROPERTY("axisRight", BaseType_Float3, CFloat3, GetAxis(v, 1)),
			QW_SHAPE_PROPERTY("axisDown", BaseType_Float3, CFloat3, GetAxis(v, 2)),
			QW_SHAPE_PROPERTY("axisUp", BaseType_Float3, CFloat3, GetAxis(v, 3)),
			QW_SHAPE_PROPERTY("axisBackward", BaseType_Float3, CFloat3, GetAxis(v, 4)),
			QW_SHAPE_PROPERTY("axisForward", BaseType_Float3, CFloat3, GetAxis(v, 5)),
			QW_SHAPE_PROPERTY("position", BaseType_Float3, CFloat3, GetPosition(v)),
		};
#undef QW_SHAPE_PROPERTY
		constexpr u32	kPropertyCount = sizeof(kPropertyRows) / sizeof(kPropertyRows[0]);
		// Guards the list of 23 entries written out by hand in SShapeTable. A new property needs
		// its row here, its entry there and this number raised.
		static_assert(kPropertyCount == 23, "23 properties");

		// The queries with one input stream.
		struct SQueryRow
		{
			// The tag expected on the result, which need not name the C++ type it is written as:
			// the coordinate results carry Int3 and are viewed as CFloat3, also three 4-byte
			// components.
			u32		m_ResultType;
			u32		m_InputType;
			bool	(*m_Eval)(const CDesc &desc, const SParticleEvaluationBuffer &result, const SParticleEvaluationBuffer &input, u32 a, u32 b);
		};

// Within the call argument, o is the output view and x the input view, both already cut to the
// run. A mismatched tag or a short input reaches the descriptor as an empty view.
#define QW_SHAPE_QUERY(resultType, out, inputType, in, call)																							\
		{ resultType, inputType, [](const CDesc &d, const SParticleEvaluationBuffer &r, const SParticleEvaluationBuffer &i, u32 a, u32 b) -> bool	\
			{ const TStridedMemoryView<out> o = Output<out>(r, resultType, a, b); const TStridedMemoryView<const in> x = Input<const in>(i, inputType, a, b); return d.call; } }

		// The order is tied to the indices 0 to 6 given to TShapeQuery_Entry in SShapeTable;
		// moving a row would bind a script name to another query.
		const SQueryRow	kQueryRows[] =
		{
			QW_SHAPE_QUERY(BaseType_Int3, CFloat3, BaseType_Float2, CFloat2, SampleSurfacePCoordsFromUV(o, x)),
			QW_SHAPE_QUERY(BaseType_Int3, CInt3, BaseType_Int, s32, MeshTriangleIDToVertexIDs(o, x)),
			QW_SHAPE_QUERY(BaseType_Int4, CInt4, BaseType_Int, s32, MeshTetraIDToVertexIDs(o, x)),
			QW_SHAPE_QUERY(BaseType_Float, float, BaseType_Float3, CFloat3, DistanceField(o, x)),
			QW_SHAPE_QUERY(BaseType_Int, u32, BaseType_Float3, CFloat3, Contains(o, x)),
			// The projections: the result's tag picks the vector or the coordinates.
			QW_SHAPE_QUERY(BaseType_Float4, CFloat4, BaseType_Float3, CFloat3, Project(SParticleEvaluationBuffer(o, BaseType_Float4), x)),
			QW_SHAPE_QUERY(BaseType_Int3, CFloat3, BaseType_Float3, CFloat3, Project(SParticleEvaluationBuffer(o, BaseType_Int3), x)),
		};
#undef QW_SHAPE_QUERY
		constexpr u32	kQueryCount = sizeof(kQueryRows) / sizeof(kQueryRows[0]);

		// What a failed ray cast answers: no hit.
		void	FillMisses(const SParticleEvaluationBuffer &result, u32 a, u32 b)
		{
			if (result.m_Data == nullptr || b <= a)
				return;
			const float	miss[4] = { 1.0f, 0.0f, 0.0f, std::numeric_limits<float>::infinity() };
			// Handled apart because the size computed below would be 0 for a stride of 0, and
			// nothing would be written.
			if (result.m_Stride == 0)
			{
				memcpy(result.At(a), miss, sizeof(miss));
				return;
			}
			// Interleaved results keep the bytes between their elements.
			const u32	bytes = result.m_Stride < sizeof(miss) ? result.m_Stride : u32(sizeof(miss));
			// With a stride of 32, 16 bytes are written and 16 left alone. With a stride of 12,
			// just 12 are written, so an element does not spill into the next one.
			for (u32 i = a; i < b; ++i)
				memcpy(result.At(i), miss, bytes);
		}
	}

	// Evaluates one table row over the runs of the result. The callback's return value tells
	// RunEntry whether the run succeeded.
	void	CParticleSamplerCPU_Shape::_EvalProperty(const CParticleContext *context, const SParticleEvaluationBuffer &result, u32 property) const
	{
		QW_PROFILE_SCOPE("EvalProperty");
		// An index outside the table returns with the result unwritten. The bound entries take
		// theirs from a template argument, so they stay within range.
		if (property >= kPropertyCount)
			return;
		const SPropertyRow	&row = kPropertyRows[property];
		RunEntry(context, CDesc::ClassSamplerKindID(), result, [&](CParticleSamplerDescriptor *desc, u32 a, u32 b)
		{
			// The descriptor is dereferenced without a test, so RunEntry must not hand over a null
			// one. The kind ID passed above is what justifies the cast.
			return row.m_Eval(*static_cast<const CDesc*>(desc), result, a, b);
		});
	}

	// Draws random locations for the whole result. Unlike the attribute functions, which zero just
	// the failed run, this clears everything when one run fails.
	void	CParticleSamplerCPU_Shape::_SamplePCoords(const CParticleContext *context, const CParticleRandomContext *random, const SParticleEvaluationBuffer &result, s32 dimensionality) const
	{
		QW_PROFILE_SCOPE("SamplePCoords");
		if (result.m_Data == nullptr || result.m_Count == 0)
			return;
		// One failed run clears the whole result: coordinates of one run mixed
		// with zeros of another would read as valid locations.
		bool	failed = false;
		ForEachDescriptorRun(context, CDesc::ClassSamplerKindID(), result.m_Count, [&](CParticleSamplerDescriptor *desc, u32 a, u32 b)
		{
			const TStridedMemoryView<CFloat3>	out = Output<CFloat3>(result, BaseType_Float3, a, b);
			// A missing random context fails here, before the descriptor is asked. The loop goes
			// on after a failure, but whatever later runs write is wiped below.
			if (desc == nullptr || random == nullptr || !static_cast<const CDesc*>(desc)->SamplePCoords(out, dimensionality, random))
				failed = true;
		});
		// The clearing waits until all runs are done. If it happened inside the loop, a good run
		// after the failed one would write its coordinates over the zeros.
		if (failed)
			ZeroFillEvaluationBuffer(result, 0, result.m_Count);
	}

	// The counterpart of _EvalProperty for functions with one input stream. The input goes to the
	// row whole, and Input cuts it to the run and checks its tag.
	void	CParticleSamplerCPU_Shape::_Query(const CParticleContext *context, const SParticleEvaluationBuffer &result, const SParticleEvaluationBuffer &input, u32 query) const
	{
		QW_PROFILE_SCOPE("Query");
		if (query >= kQueryCount)
			return;
		const SQueryRow	&row = kQueryRows[query];
		RunEntry(context, CDesc::ClassSamplerKindID(), result, [&](CParticleSamplerDescriptor *desc, u32 a, u32 b)
		{
			return row.m_Eval(*static_cast<const CDesc*>(desc), result, input, a, b);
		});
	}

	// Writes the projected vectors and their coordinates from one descriptor call per run, where
	// separate _Query calls would project twice.
	void	CParticleSamplerCPU_Shape::_ProjectBoth(const CParticleContext *context, const SParticleEvaluationBuffer &outProjection, const SParticleEvaluationBuffer &outPCoords,
												const SParticleEvaluationBuffer &positions) const
	{
		QW_PROFILE_SCOPE("ProjectBoth");
		// The shorter output sets the length: with 100 projections and 64 coordinates, 64 elements
		// are processed and the remaining 36 projections are not written.
		const u32	n = outProjection.m_Count < outPCoords.m_Count ? outProjection.m_Count : outPCoords.m_Count;
		if (outProjection.m_Data == nullptr || outPCoords.m_Data == nullptr || n == 0)
			return;
		ForEachDescriptorRun(context, CDesc::ClassSamplerKindID(), n, [&](CParticleSamplerDescriptor *desc, u32 a, u32 b)
		{
			if (desc == nullptr || !static_cast<const CDesc*>(desc)->ProjectBoth(Output<CFloat4>(outProjection, BaseType_Float4, a, b), Output<CFloat3>(outPCoords, BaseType_Int3, a, b),
																				 Input<const CFloat3>(positions, BaseType_Float3, a, b)))
			{
				// Both outputs are cleared together, so that a failed run cannot pair a projection
				// with coordinates that do not belong to it.
				ZeroFillEvaluationBuffer(outProjection, a, b);
				ZeroFillEvaluationBuffer(outPCoords, a, b);
			}
		});
	}

	// Traces a packet run by run and reports each run that no shape traced through the callback.
	// The bounds a and b count from the start of the packet, while first is the position of the
	// packet's ray 0 in the particle batch, needed to find the right descriptors.
	template<typename _Untraced>
	void	CParticleSamplerCPU_Shape::_TraceRuns(const CParticleContext *context, const SRayPacket &packet, const SRayTraceResults &results, bool flag, u32 first, _Untraced &&untraced) const
	{
		// The rays processed are limited to what the results, the origins and the directions can
		// all supply.
		u32	n = results.m_Count;
		n = packet.m_Origins.Count() < n ? packet.m_Origins.Count() : n;
		n = packet.m_Directions.Count() < n ? packet.m_Directions.Count() : n;
		if (n == 0 || results.m_Distances == nullptr)
			return;
		ForEachDescriptorRun(context, CDesc::ClassSamplerKindID(), first, n, [&](CParticleSamplerDescriptor *desc, u32 a, u32 b)
		{
			bool	traced;
			if (desc == nullptr)
				traced = false;
			else if (a == 0 && b == packet.m_Origins.Count())
				traced = static_cast<const CDesc*>(desc)->RayTracePacket(packet, results, flag);
			else
			{
				// The run's own bounds: a shape may skip a packet that misses it.
				SRayPacket			runPacket = packet;
				// Slicing changes the packet and the results in place, so it works on copies; the
				// originals still serve the following runs.
				SRayTraceResults	runResults = results;
				runPacket.Slice(a, b - a, true);
				// Both are cut by the same range, so ray i of the run writes result i of the run.
				runResults.Slice(a, b - a);
				traced = static_cast<const CDesc*>(desc)->RayTracePacket(runPacket, runResults, flag);
			}
			if (!traced)
				untraced(a, b);
		});
	}

	void	CParticleSamplerCPU_Shape::RayTracePacket(const CParticleContext *context, const SRayPacket &packet, const SRayTraceResults &results, bool flag, u32 first) const
	{
		QW_PROFILE_SCOPE("RayTracePacket");
		// The callback does nothing, so results of untraced runs stay as the caller prepared them.
		// Callers that need a defined miss must set it beforehand.
		_TraceRuns(context, packet, results, flag, first, [](u32, u32) {});
	}

	// Common body of Intersect and IntersectPCoords. It opens the call on whole views, then
	// prepares, traces and finishes it block by block, and last puts misses where no shape
	// answered.
	void	CParticleSamplerCPU_Shape::_IntersectEntry(const CParticleContext *context, const SShapeRays &rays, bool pcoords) const
	{
		const SParticleEvaluationBuffer	&result = rays.m_Result;
		if (result.m_Data == nullptr || result.m_Count == 0)
			return;
		// The whole call's views: a view of another type reads as none.
		const u32							count = result.m_Count;
		const TStridedMemoryView<const u32>	flags = Whole<const u32>(rays.m_Flags, BaseType_Int, count);
		ShapeRays::CRayCall	call;
		// When no ray is to be cast, or the views cannot be opened, the entire result becomes
		// misses and no block is prepared.
		if (ShapeRays::NoRayCast(flags) ||
			!call.Open(Output<CFloat4>(result, BaseType_Float4, 0, count), Whole<const CFloat3>(rays.m_Starts, BaseType_Float3, count),
					   Whole<const CFloat3>(rays.m_Directions, BaseType_Float3, count), Whole<const float>(rays.m_Lengths, BaseType_Float, count), flags, pcoords))
		{
			FillMisses(result, 0, count);
			return;
		}
		// Blocks of the batch, each prepared once whatever descriptors its
		// particles resolve to; the runs are cut inside each block. A run that
		// no shape traced failed: the entry's misses, also in place of the
		// coordinates' own.
		static_assert(ShapeRays::kBlock == 128, "one bit per ray of a block");
		const u32	n = call.RayCount();
		// For 300 rays the blocks start at 0, 128 and 256 and hold 128, 128 and 44 rays.
		for (u32 u = 0; u < n; u += ShapeRays::kBlock)
		{
			const u32	w = n - u < ShapeRays::kBlock ? n - u : ShapeRays::kBlock;
			SRayPacket			packet;
			SRayTraceResults	results;
			// One bit per ray of the block, in two 64-bit words, starting clear for each block.
			u64					untraced[2] = { 0, 0 };
			// Has to precede the trace, because the packet and the results are empty until this
			// call fills them in.
			call.PrepareBlock(u, w, packet, results);
			// Passing u makes the descriptors resolve for the particles of this block; with 0,
			// each block would use the descriptors of the first one.
			_TraceRuns(context, packet, results, rays.m_Flag, u, [&](u32 a, u32 b)
			{
				for (u32 i = a; i < b; ++i)
					untraced[i >> 6] |= u64(1) << (i & 63);
			});
			// Must run before the loop below: it completes the block's results, and the misses
			// have to be written over them.
			call.FinishBlock(u, w);
			// Testing both words in the condition ends the loop at once in the usual case of a
			// block without failed runs.
			for (u32 i = 0; (untraced[0] | untraced[1]) != 0 && i < w; ++i)
			{
				// The bits count within the block, so u is added again: bit 70 of the block at 128
				// stands for result 198.
				if ((untraced[i >> 6] >> (i & 63)) & 1)
					FillMisses(result, u + i, u + i + 1);
			}
		}
	}

	void	CParticleSamplerCPU_Shape::Intersect(const CParticleContext *context, const SShapeRays &rays) const
	{
		QW_PROFILE_SCOPE("Intersect");
		_IntersectEntry(context, rays, false);
	}

	void	CParticleSamplerCPU_Shape::IntersectPCoords(const CParticleContext *context, const SShapeRays &rays) const
	{
		QW_PROFILE_SCOPE("IntersectPCoords");
		_IntersectEntry(context, rays, true);
	}

	namespace ParticleScript
	{
		namespace CPU
		{
			// Writes its entries from out[n] on and advances n through the reference, so it can
			// share the array with the entries that follow. The 16 in kBindingCount is the room
			// set aside for them.
			void	AppendShapeGlobalFunctions(SFunctionEntry *out, u32 &n);

			namespace
			{
				typedef CParticleSamplerCPU_Shape		CSampler;
				typedef TStridedMemoryView<float>		COut;
				typedef TStridedMemoryView<const float>	CIn;
				typedef CParticleRandomContext			CRandom;

				// The result buffer of a function of one value per call: a
				// stride-0 result is one packed element.
				SParticleEvaluationBuffer	PackedResult(const COut &out, u32 type)
				{
					// A result with a stride is passed through with its count unchanged.
					if (out.Stride() != 0)
						return SParticleEvaluationBuffer(out, type);
					// The zero stride becomes the element's own size and the count 1: a uniform
					// float result turns into one element of stride 4, which the descriptor's
					// packed test accepts. An empty result keeps a count of 0.
					return SParticleEvaluationBuffer(out.Data(), out.Count() != 0 ? 1u : 0u, EvaluationTypeSize(type), type);
				}

				void	ZeroOut(const SParticleEvaluationBuffer &r) { ZeroFillEvaluationBuffer(r, 0, r.m_Count); }

				// Turns a row index into functions with a bindable signature. The index is a
				// template argument because a plain function pointer has no place to carry it.
				template<u32 _Row>
				struct TShapeProperty_Entry
				{
					static void	_Call(const COut &out, CSampler *s, const CParticleContext *context)
					{
						const SParticleEvaluationBuffer	r = PackedResult(out, kPropertyRows[_Row].m_Type);
						if (s != nullptr)
							s->_EvalProperty(context, r, _Row);
						else
							ZeroOut(r);
					}
					static void	Plain(const COut &out, CSampler *s) { _Call(out, s, nullptr); }
					static void	Ctx(const COut &out, CSampler *s, CParticleContext *context) { _Call(out, s, context); }
				};

				// Dimensionality 0: the sampler's setting at the call.
				template<s32 _Dimensionality>
				struct TSamplePCoords_Entry
				{
					static void	_Call(const COut &out, CSampler *s, const CRandom *random, const CParticleContext *context)
					{
						const SParticleEvaluationBuffer	r(out, BaseType_Float3);
						// Entry 0 reads the sampler's setting at the call, and entries 1 to 3 pass
						// their own number.
						if (s != nullptr)
							s->_SamplePCoords(context, random, r, _Dimensionality != 0 ? _Dimensionality : s->m_SampleDimensionality);
						else
							ZeroOut(r);
					}
					static void	Plain(const COut &out, CSampler *s, const CRandom *random) { _Call(out, s, random, nullptr); }
					static void	Ctx(const COut &out, CSampler *s, const CRandom *random, CParticleContext *context) { _Call(out, s, random, context); }
				};

				template<u32 _Query>
				struct TShapeQuery_Entry
				{
					static void	_Call(const COut &out, CSampler *s, const CIn &input, const CParticleContext *context)
					{
						// The result and the input take their tags from the same table row that
						// evaluates them, so the tags checked by Output and Input match by
						// construction.
						const SParticleEvaluationBuffer	r(out, kQueryRows[_Query].m_ResultType);
						if (s != nullptr)
							s->_Query(context, r, SParticleEvaluationBuffer(input, kQueryRows[_Query].m_InputType), _Query);
						else
							ZeroOut(r);
					}
					static void	Plain(const COut &out, CSampler *s, const CIn &input) { _Call(out, s, input, nullptr); }
					static void	Ctx(const COut &out, CSampler *s, const CIn &input, CParticleContext *context) { _Call(out, s, input, context); }
				};

				template<bool _PCoords>
				struct TShapeIntersect_Entry
				{
					// The last flag travels by value; only its low byte counts.
					static void	_Call(const COut &out, CSampler *s, const CIn &starts, const CIn &directions, const CIn &lengths, const CIn &flags, u32 flag, const CParticleContext *context)
					{
						CSampler::SShapeRays	rays;
						rays.m_Result = SParticleEvaluationBuffer(out, BaseType_Float4);
						rays.m_Starts = SParticleEvaluationBuffer(starts, BaseType_Float3);
						rays.m_Directions = SParticleEvaluationBuffer(directions, BaseType_Float3);
						rays.m_Lengths = SParticleEvaluationBuffer(lengths, BaseType_Float);
						rays.m_Flags = SParticleEvaluationBuffer(flags, BaseType_Int);
						// A value of 0x100 therefore reads as false and 0x101 as true.
						rays.m_Flag = (flag & 0xFFu) != 0;
						// Without a sampler the answer is a miss and not zeros, because zeros
						// could be taken for a hit at no distance.
						if (s == nullptr)
							FillMisses(rays.m_Result, 0, rays.m_Result.m_Count);
						else if (_PCoords)
							s->IntersectPCoords(context, rays);
						else
							s->Intersect(context, rays);
					}
					static void	Plain(const COut &out, CSampler *s, const CIn &starts, const CIn &directions, const CIn &lengths, const CIn &flags, u32 flag)
					{
						_Call(out, s, starts, directions, lengths, flags, flag, nullptr);
					}
					static void	Ctx(const COut &out, CSampler *s, const CIn &starts, const CIn &directions, const CIn &lengths, const CIn &flags, u32 flag, CParticleContext *context)
					{
						_Call(out, s, starts, directions, lengths, flags, flag, context);
					}
				};

				// The sampler functions bound one by one, in registration order.
				struct SSamplerFunction
				{
					const char				*m_Name;
					// Already the full name, joined from two literals by the macro, so these
					// functions use no slot of m_Names.
					const char				*m_NameCtx;
					Compiler::SCPUBinding	m_Plain;
					Compiler::SCPUBinding	m_Ctx;
				};

#define QW_SHAPE_FUNCTION(name, entry)	{ name, name "_pCtxI", Bind(&entry::Plain), Bind(&entry::Ctx) }

				// A longer list than this would not compile, but a shorter one would leave entries
				// with null names at the end, so change the number together with the list.
				constexpr u32	kSamplerFunctionCount = 13;
				constexpr u32	kBindingCount = 16 + 4 * kShapeAttributeRowCount + 2 * kPropertyCount + 2 * kSamplerFunctionCount;
				// The sum is 16 + 4 * 104 + 2 * 23 + 2 * 13, that is 16 + 416 + 46 + 26.
				static_assert(kBindingCount == 504, "504 shape bindings");

				// Composed names: "<attribute>_RandCtx[_pCtxI]", "<attribute>_int3[_pCtxI]", "<property>[_pCtxI]".
				constexpr u32	kComposedCount = 4 * kShapeAttributeRowCount + 2 * kPropertyCount;
				// Includes the terminating zero, so a composed name may have at most 63
				// characters.
				constexpr u32	kNameCapacity = 64;

				// The complete binding table, filled by its constructor. Entries point at names
				// stored in the object itself, so a copy would still refer to the names of the
				// original; it is meant to be built once and stay where it is.
				struct SShapeTable
				{
					SFunctionEntry	m_Entries[kBindingCount];
					char			m_Names[kComposedCount][kNameCapacity];
					u32				m_Count = 0;
					u32				m_NameCount = 0;
					// Starts true and is cleared by the first name that does not fit; later names
					// cannot set it again.
					bool			m_NamesFit = true;

					// The number is optional, and a negative one picks the format without it. The
					// suffix comes before the number in the parameters but after it in the text:
					// "%s_int%d%s" with "sampleNormal", "_pCtxI" and 3 gives
					// "sampleNormal_int3_pCtxI".
					const char	*Compose(const char *format, const char *name, const char *suffix, s32 number = -1)
					{
						// Each call takes the next slot and there is no bounds check, so the
						// number of calls has to stay within kComposedCount.
						char	*dst = m_Names[m_NameCount++];
						const s32	len = number >= 0 ? snprintf(dst, kNameCapacity, format, name, number, suffix) : snprintf(dst, kNameCapacity, format, name, suffix);
						// snprintf returns the length that the full text would need, so 64 or more
						// means it was cut, and a negative value means it failed.
						m_NamesFit &= len > 0 && u32(len) < kNameCapacity;
						return dst;
					}

					// Appends without a bounds check. The entries appended by the constructor have
					// to match the sum behind kBindingCount.
					void	Add(const char *prefix, const char *name, const Compiler::SCPUBinding &binding) { m_Entries[m_Count++] = { prefix, name, binding }; }

					SShapeTable()
					{
						const char	*type = "samplerShape";
						// A temporary list: the bindings are copied into m_Entries, and the names
						// are literals that outlive the constructor.
						const SSamplerFunction	functions[kSamplerFunctionCount] =
						{
							QW_SHAPE_FUNCTION("samplePCoords_RandCtx", TSamplePCoords_Entry<0>),
							QW_SHAPE_FUNCTION("sampleVertexPCoords_RandCtx", TSamplePCoords_Entry<1>),
							QW_SHAPE_FUNCTION("sampleSurfacePCoords_RandCtx", TSamplePCoords_Entry<2>),
							QW_SHAPE_FUNCTION("sampleVolumePCoords_RandCtx", TSamplePCoords_Entry<3>),
							QW_SHAPE_FUNCTION("sampleSurfacePCoordsFromUV_float2", TShapeQuery_Entry<0>),
							QW_SHAPE_FUNCTION("meshTriangleIDToVertexIDs_int", TShapeQuery_Entry<1>),
							QW_SHAPE_FUNCTION("meshTetraIDToVertexIDs_int", TShapeQuery_Entry<2>),
							QW_SHAPE_FUNCTION("sampleDistanceField_float3", TShapeQuery_Entry<3>),
							QW_SHAPE_FUNCTION("contains_float3", TShapeQuery_Entry<4>),
							QW_SHAPE_FUNCTION("intersect_float3_float3_float_bool_bool", TShapeIntersect_Entry<false>),
							QW_SHAPE_FUNCTION("intersectPCoords_float3_float3_float_bool_bool", TShapeIntersect_Entry<true>),
							QW_SHAPE_FUNCTION("project_float3", TShapeQuery_Entry<5>),
							QW_SHAPE_FUNCTION("projectPCoords_float3", TShapeQuery_Entry<6>),
						};
						// Written out entry by entry because the index is a template argument and
						// must be a constant; a loop variable would not do. The column is 0
						// without the context and 1 with it.
						const Compiler::SCPUBinding	properties[kPropertyCount][2] =
						{
#define QW_SHAPE_PROPERTY_ENTRY(i)	{ Bind(&TShapeProperty_Entry<i>::Plain), Bind(&TShapeProperty_Entry<i>::Ctx) }
							QW_SHAPE_PROPERTY_ENTRY(0), QW_SHAPE_PROPERTY_ENTRY(1), QW_SHAPE_PROPERTY_ENTRY(2), QW_SHAPE_PROPERTY_ENTRY(3),
							QW_SHAPE_PROPERTY_ENTRY(4), QW_SHAPE_PROPERTY_ENTRY(5), QW_SHAPE_PROPERTY_ENTRY(6), QW_SHAPE_PROPERTY_ENTRY(7),
							QW_SHAPE_PROPERTY_ENTRY(8), QW_SHAPE_PROPERTY_ENTRY(9), QW_SHAPE_PROPERTY_ENTRY(10), QW_SHAPE_PROPERTY_ENTRY(11),
							QW_SHAPE_PROPERTY_ENTRY(12), QW_SHAPE_PROPERTY_ENTRY(13), QW_SHAPE_PROPERTY_ENTRY(14), QW_SHAPE_PROPERTY_ENTRY(15),
							QW_SHAPE_PROPERTY_ENTRY(16), QW_SHAPE_PROPERTY_ENTRY(17), QW_SHAPE_PROPERTY_ENTRY(18), QW_SHAPE_PROPERTY_ENTRY(19),
							QW_SHAPE_PROPERTY_ENTRY(20), QW_SHAPE_PROPERTY_ENTRY(21), QW_SHAPE_PROPERTY_ENTRY(22),
#undef QW_SHAPE_PROPERTY_ENTRY
						};
						const TMemoryView<const SShapeAttributeRow>	rows = ShapeAttributeRows();
						// These must follow the order in which the attribute table's row macro
						// lists its four bindings, since the forms are picked by position alone.
						enum { Form_Int3Ctx = 0, Form_Int3, Form_RandCtxCtx, Form_RandCtx };

						// 1. The global coordinate functions.
						AppendShapeGlobalFunctions(m_Entries, m_Count);
						// 2. The attribute functions without context: random, then at coordinates.
						for (const SShapeAttributeRow &row : rows)
						{
							Add(type, Compose("%s_RandCtx%s", row.m_Name, ""), row.m_Forms[Form_RandCtx]);
							// The number comes from the row's count of coordinate components, so a
							// row with 3 gives a name ending in "_int3".
							Add(type, Compose("%s_int%d%s", row.m_Name, "", s32(row.m_PCoordsComponents)), row.m_Forms[Form_Int3]);
						}
						// 3. The properties without context.
						for (u32 i = 0; i < kPropertyCount; ++i)
							Add(type, Compose("%s%s", kPropertyRows[i].m_Name, ""), properties[i][0]);
						// 4. The sampler functions without context.
						for (const SSamplerFunction &f : functions)
							Add(type, f.m_Name, f.m_Plain);
						// 5-7. The same with the particle context.
						for (const SShapeAttributeRow &row : rows)
						{
							// The suffix and the form have to change together: a name with
							// "_pCtxI" promises a context argument that just the two context forms
							// accept.
							Add(type, Compose("%s_RandCtx%s", row.m_Name, "_pCtxI"), row.m_Forms[Form_RandCtxCtx]);
							Add(type, Compose("%s_int%d%s", row.m_Name, "_pCtxI", s32(row.m_PCoordsComponents)), row.m_Forms[Form_Int3Ctx]);
						}
						for (u32 i = 0; i < kPropertyCount; ++i)
							Add(type, Compose("%s%s", kPropertyRows[i].m_Name, "_pCtxI"), properties[i][1]);
						for (const SSamplerFunction &f : functions)
							Add(type, f.m_NameCtx, f.m_Ctx);
					}
				};
#undef QW_SHAPE_FUNCTION
			}

			TMemoryView<const SFunctionEntry>	ShapeFunctionEntries()
			{
				// A composed name cut short would bind under the wrong key: the
				// table then offers nothing and its registration fails.
				static const SShapeTable	table;
				// The view points into the static table, so it stays valid for the rest of the
				// program.
				return table.m_NamesFit ? TMemoryView<const SFunctionEntry>(table.m_Entries, table.m_Count) : TMemoryView<const SFunctionEntry>();
			}

			bool	RegisterShapeSamplerFunctions()
			{
				const TMemoryView<const SFunctionEntry>	entries = ShapeFunctionEntries();
				// The count is tested first, so an empty table is reported as a failure and never
				// reaches RegisterFunctionTable.
				return entries.Count() != 0 && RegisterFunctionTable(entries);
			}
		}
	}
}
