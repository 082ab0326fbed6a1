// The shape sampler's attribute functions ("sampleSurfaceNormal",
// "sampleColor3", ...): 104 names, each bound in four forms (at given
// parametric coordinates or at random ones, with or without the particle
// context), all ending in the descriptor's SampleAttribute run by run.
#include "ps_samplers_shape.h"
#include "ps_scripts_cpu.h"

namespace Flarewisp
{
	// Drops the success flag, since failed runs have already been zeroed by the checked form.
	void	CParticleSamplerCPU_Shape::_SampleAttribute(const CParticleContext *context, const CParticleRandomContext *random, u32 attribute, u32 streamIndex,
														const SParticleEvaluationBuffer &output, const SParticleEvaluationBuffer &pcoords, s32 dimensionality) const
	{
		_SampleAttributeChecked(context, random, attribute, streamIndex, output, pcoords, dimensionality);
	}

	// Cuts the output into runs that share a descriptor and samples each one separately. A failed
	// run is zeroed while the others keep their values, and true means that no run failed.
	bool	CParticleSamplerCPU_Shape::_SampleAttributeChecked(const CParticleContext *context, const CParticleRandomContext *random, u32 attribute, u32 streamIndex,
															   const SParticleEvaluationBuffer &output, const SParticleEvaluationBuffer &pcoords, s32 dimensionality) const
	{
		// Nothing to write is nothing failed.
		if (output.Empty())
			return true;
		bool	all = true;
		ForEachDescriptorRun(context, CParticleSamplerDescriptor_Shape_Default::ClassSamplerKindID(), output.m_Count, [&](CParticleSamplerDescriptor *desc, u32 a, u32 b)
		{
			// The cast relies on the kind ID passed to ForEachDescriptorRun. The null test stands
			// before it, so a run without a descriptor goes straight to the zeros.
			if (desc == nullptr || !_SampleAttributeRange(random, attribute, streamIndex, output, pcoords, dimensionality, a, b, static_cast<const CParticleSamplerDescriptor_Shape_Default*>(desc)))
			{
				ZeroFillEvaluationBuffer(output, a, b);
				all = false;
			}
		});
		return all;
	}

	// Samples elements [first, end) with one descriptor. It validates the coordinates, narrows
	// both buffers to the run and leaves the clearing after a failure to its caller.
	bool	CParticleSamplerCPU_Shape::_SampleAttributeRange(const CParticleRandomContext *random, u32 attribute, u32 streamIndex, const SParticleEvaluationBuffer &output,
															 const SParticleEvaluationBuffer &pcoords, s32 dimensionality, u32 first, u32 end,
															 const CParticleSamplerDescriptor_Shape_Default *desc) const
	{
		// The tag is checked before the buffer is viewed as CFloat3 below. The random forms pass
		// as well, because their empty buffer carries the same Float3 tag.
		if (desc == nullptr || pcoords.m_Type != BaseType_Float3)
			return false;
		// Random forms keep their empty coordinates; a uniform coordinate
		// (stride 0) stays uniform over the run.
		SParticleEvaluationBuffer	pc = pcoords;
		// Random locations need something to draw from.
		if (pcoords.m_Count == 0 && random == nullptr)
			return false;
		// A count of 0 marks the random forms; any other count means that the caller supplied
		// locations.
		if (pcoords.m_Count != 0)
		{
			// Coordinates that do not cover the run are never read past their end.
			if (pcoords.m_Stride != 0 && pcoords.m_Count < end)
				return false;
			// The view is rebased so that its element 0 belongs to particle first. For the run
			// [32, 48) it starts at coordinate 32 and holds 16 elements, in step with the output
			// slice below.
			pc = SParticleEvaluationBuffer(pcoords.At(first), end - first, pcoords.m_Stride, pcoords.m_Type);
		}
		const SParticleEvaluationBuffer	out = output.Slice(first, end);
		// With given coordinates random may be null, since the test above requires it just for an
		// empty coordinate buffer.
		return desc->SampleAttribute(SStridedView(out.m_Data, out.m_Count, out.m_Stride), pc.View<const CFloat3>(), s32(attribute), streamIndex, dimensionality,
									 random, m_TransformTranslate, m_TransformRotate);
	}

	namespace ParticleScript
	{
		namespace CPU
		{
			namespace
			{
				typedef CParticleSamplerCPU_Shape		CSampler;
				// Script views arrive as plain floats whatever their real element is; the type tag
				// added in _Call tells the rest of the code how to read them.
				typedef TStridedMemoryView<float>		COut;
				typedef TStridedMemoryView<const float>	CPCoords;

				// The dimensionality of the names without a dimensionality word:
				// the sampler's setting, read at every call.
				constexpr s32	kDimensionalityOfSampler = 0;

				// Each instantiation fixes one attribute, stream, dimensionality and result type
				// at compile time. That gives the table plain static functions to bind, with
				// nothing to look up by name during a call.
				template<u32 _Attribute, u32 _Stream, s32 _Dimensionality, u32 _Type>
				struct TSampleAttribute_Entry
				{
					static void	_Call(const COut &out, CSampler *sampler, const CParticleContext *context, const CParticleRandomContext *random, const SParticleEvaluationBuffer &pcoords)
					{
						// The tag is attached before the null test, because the zero fill needs
						// the element type too.
						const SParticleEvaluationBuffer	o(out, _Type);
						// A null sampler (a link without its object) still writes its zeros.
						if (sampler == nullptr)
						{
							ZeroFillEvaluationBuffer(o, 0, o.m_Count);
							return;
						}
						// "sampleVolumeColor" passes its fixed 3 here, while "sampleColor" carries
						// 0 and takes the sampler's current setting. The value 0 is thus reserved
						// and cannot be a dimensionality of its own in a row.
						const s32	dimensionality = _Dimensionality != kDimensionalityOfSampler ? _Dimensionality : sampler->m_SampleDimensionality;
						sampler->_SampleAttribute(context, random, _Attribute, _Stream, o, pcoords, dimensionality);
					}

					static SParticleEvaluationBuffer	_At(const CPCoords &pcoords) { return SParticleEvaluationBuffer(pcoords, BaseType_Float3); }
					// The zero count is the signal that _SampleAttributeRange reads as "draw
					// random locations".
					static SParticleEvaluationBuffer	_Random() { return SParticleEvaluationBuffer(nullptr, 0, 0, BaseType_Float3); }

					// The context comes last in the bound signatures but third in _Call. The forms
					// without context pass null there, and the forms at coordinates pass a null
					// random context.
					static void	Int3Ctx(const COut &out, CSampler *s, const CPCoords &pcoords, CParticleContext *context) { _Call(out, s, context, nullptr, _At(pcoords)); }
					static void	Int3(const COut &out, CSampler *s, const CPCoords &pcoords) { _Call(out, s, nullptr, nullptr, _At(pcoords)); }
					static void	RandCtxCtx(const COut &out, CSampler *s, const CParticleRandomContext *random, CParticleContext *context) { _Call(out, s, context, random, _Random()); }
					static void	RandCtx(const COut &out, CSampler *s, const CParticleRandomContext *random) { _Call(out, s, nullptr, random, _Random()); }
				};

				// One row per name: the four forms of one (attribute, stream,
				// dimensionality, result type).
#define QW_SHAPE_ATTRIBUTE_ROW(name, attribute, stream, dimensionality, type, components)												\
				{ name, components, 3, {																						\
					Bind(&TSampleAttribute_Entry<attribute, stream, dimensionality, type>::Int3Ctx),							\
					Bind(&TSampleAttribute_Entry<attribute, stream, dimensionality, type>::Int3),								\
					Bind(&TSampleAttribute_Entry<attribute, stream, dimensionality, type>::RandCtxCtx),							\
					Bind(&TSampleAttribute_Entry<attribute, stream, dimensionality, type>::RandCtx) } }
				// The four dimensionality words of one selection, in table order.
#define QW_SHAPE_ATTRIBUTE_SELECTION(selection, attribute, stream, type, components)											\
				QW_SHAPE_ATTRIBUTE_ROW("sampleVertex" selection, attribute, stream, 1, type, components),						\
				QW_SHAPE_ATTRIBUTE_ROW("sampleSurface" selection, attribute, stream, 2, type, components),						\
				QW_SHAPE_ATTRIBUTE_ROW("sampleVolume" selection, attribute, stream, 3, type, components),						\
				QW_SHAPE_ATTRIBUTE_ROW("sample" selection, attribute, stream, kDimensionalityOfSampler, type, components)
				// The selection of the default stream, then streams 0 to 9.
#define QW_SHAPE_ATTRIBUTE_STREAMS(selection, attribute, type, components)														\
				QW_SHAPE_ATTRIBUTE_SELECTION(selection, attribute, kInvalidIndex, type, components),							\
				QW_SHAPE_ATTRIBUTE_SELECTION(selection "0", attribute, 0, type, components),									\
				QW_SHAPE_ATTRIBUTE_SELECTION(selection "1", attribute, 1, type, components),									\
				QW_SHAPE_ATTRIBUTE_SELECTION(selection "2", attribute, 2, type, components),									\
				QW_SHAPE_ATTRIBUTE_SELECTION(selection "3", attribute, 3, type, components),									\
				QW_SHAPE_ATTRIBUTE_SELECTION(selection "4", attribute, 4, type, components),									\
				QW_SHAPE_ATTRIBUTE_SELECTION(selection "5", attribute, 5, type, components),									\
				QW_SHAPE_ATTRIBUTE_SELECTION(selection "6", attribute, 6, type, components),									\
				QW_SHAPE_ATTRIBUTE_SELECTION(selection "7", attribute, 7, type, components),									\
				QW_SHAPE_ATTRIBUTE_SELECTION(selection "8", attribute, 8, type, components),									\
				QW_SHAPE_ATTRIBUTE_SELECTION(selection "9", attribute, 9, type, components)

				// The rows come to 4 selections of 4 names, 16, plus 2 attributes with 11 stream
				// choices of 4 names each, 88: together 104.
				struct SAttributeTable
				{
					// Surplus rows would not compile, but missing ones would silently leave empty
					// rows with null names at the end. Keep kShapeAttributeRowCount equal to the
					// number of rows when adding an attribute.
					SShapeAttributeRow	m_Rows[kShapeAttributeRowCount] =
					{
						QW_SHAPE_ATTRIBUTE_SELECTION("Position", ShapeSample_Position, kInvalidIndex, BaseType_Float3, 3),
						QW_SHAPE_ATTRIBUTE_SELECTION("Normal", ShapeSample_Normal, kInvalidIndex, BaseType_Float3, 3),
						QW_SHAPE_ATTRIBUTE_SELECTION("Tangent", ShapeSample_Tangent, kInvalidIndex, BaseType_Float4, 4),
						QW_SHAPE_ATTRIBUTE_SELECTION("Velocity", ShapeSample_Velocity, kInvalidIndex, BaseType_Float3, 3),
						QW_SHAPE_ATTRIBUTE_STREAMS("Texcoord", ShapeSample_Texcoord, BaseType_Float2, 2),
						QW_SHAPE_ATTRIBUTE_STREAMS("Color", ShapeSample_Color, BaseType_Float4, 4),
					};
				};
#undef QW_SHAPE_ATTRIBUTE_STREAMS
#undef QW_SHAPE_ATTRIBUTE_SELECTION
#undef QW_SHAPE_ATTRIBUTE_ROW
			}

			TMemoryView<const SShapeAttributeRow>	ShapeAttributeRows()
			{
				// Built on the first call and kept for the rest of the program, so the returned
				// view and the names in it stay valid for the tables composed from them.
				static const SAttributeTable	table;
				return TMemoryView<const SShapeAttributeRow>(table.m_Rows);
			}
		}
	}
}
