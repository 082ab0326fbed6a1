// Which kind of sampler a resource, a script type and a declared type are
// (see ps_sampler_kinds.h).
#include "ps_sampler_kinds.h"
#include "ps_particle_declaration.h"
#include "ps_samplers_animtrack.h"
#include "ps_samplers_audio.h"
#include "ps_samplers_curve.h"
#include "ps_samplers_event_stream.h"
#include "ps_samplers_grid.h"
#include "ps_samplers_image.h"
#include "ps_samplers_image_atlas.h"
#include "ps_samplers_shape.h"
#include "ps_samplers_text.h"
#include "ps_samplers_vectorfield.h"

namespace Flarewisp
{
	namespace SamplerKinds
	{
		namespace
		{
			// Translates between a sampler kind and the forms it appears in: the class of a
			// resource, the name of a script type, the type in a particle declaration and a
			// readable name. The lookups by name and declared type share the table kKinds, indexed
			// by ESamplerKind, while resources are told apart by a chain of casts.
			// SamplerKind_Count stands for no kind throughout. A new kind needs a table row at its
			// enum position and a cast in OfResource.
			typedef SParticleDeclaration::SSampler	SSampler;

			// One row per kind. The table is sized by SamplerKind_Count, so a row left out would
			// be zero-filled, with null names for OfScriptType to read.
			struct SKind
			{
				const char	*m_Name;
				const char	*m_ScriptType;	// the type names' common start
				// Not unique: the curve and the double curve share one, so the way back in
				// DefaultKind cannot tell them apart.
				u32			m_DeclaredType;
			};
			// By ESamplerKind.
			const SKind	kKinds[SamplerKind_Count] =
			{
				{ "curve",			"samplerCurve",			SSampler::SamplerType_Curve },
				{ "double curve",	"samplerDoubleCurve",	SSampler::SamplerType_Curve },
				{ "shape",			"samplerShape",			SSampler::SamplerType_Geometry },
				{ "animation track", "samplerAnimPath",		SSampler::SamplerType_AnimTrack },
				{ "image",			"samplerTexture",		SSampler::SamplerType_Image },
				{ "image atlas",	"samplerAtlas",			SSampler::SamplerType_ImageAtlas },
				{ "vector field",	"samplerVectorField",	SSampler::SamplerType_VectorField },
				{ "audio",			"samplerAudio",			SSampler::SamplerType_Audio },
				{ "text",			"samplerText",			SSampler::SamplerType_Text },
				{ "event stream",	"samplerEventStream",	SSampler::SamplerType_EventStream },
				{ "grid",			"samplerGrid",			SSampler::SamplerType_Grid },
			};

			// What may follow a type's common start: a dimension ("3") and, for
			// grids, a cell type ("2DF3", "1DI4").
			bool	IsFormSuffix(CStringView rest)
			{
				// An empty rest passes, which accepts the bare type name. Only the characters are
				// tested, not their order.
				for (u32 i = 0; i < rest.Length(); ++i)
				{
					const char	c = rest.Data()[i];
					if (!((c >= '0' && c <= '9') || c == 'D' || c == 'F' || c == 'I'))
						return false;
				}
				return true;
			}
		}

		// The first cast that succeeds decides, so a class derived from another one listed here
		// would have to be tested before it.
		ESamplerKind	OfResource(const CBaseObject *object)
		{
			if (object == nullptr)
				return SamplerKind_Count;
			if (HBO::Cast<CResourceDescriptor_Curve>(object) != nullptr)
				return SamplerKind_Curve;
			if (HBO::Cast<CResourceDescriptor_DoubleCurve>(object) != nullptr)
				return SamplerKind_DoubleCurve;
			if (HBO::Cast<CResourceDescriptor_Shape>(object) != nullptr)
				return SamplerKind_Shape;
			if (HBO::Cast<CResourceDescriptor_AnimTrack>(object) != nullptr)
				return SamplerKind_AnimTrack;
			if (HBO::Cast<CResourceDescriptor_Image>(object) != nullptr)
				return SamplerKind_Image;
			if (HBO::Cast<CResourceDescriptor_ImageAtlas>(object) != nullptr)
				return SamplerKind_ImageAtlas;
			if (HBO::Cast<CResourceDescriptor_VectorField>(object) != nullptr)
				return SamplerKind_VectorField;
			if (HBO::Cast<CResourceDescriptor_Audio>(object) != nullptr)
				return SamplerKind_Audio;
			if (HBO::Cast<CResourceDescriptor_Text>(object) != nullptr)
				return SamplerKind_Text;
			if (HBO::Cast<CResourceDescriptor_EventStream>(object) != nullptr)
				return SamplerKind_EventStream;
			if (HBO::Cast<CResourceDescriptor_Grid>(object) != nullptr)
				return SamplerKind_Grid;
			return SamplerKind_Count;
		}

		// "samplerGrid2DF3" matches "samplerGrid" with the suffix "2DF3". For "samplerTexture" the
		// image row matches all 14 characters, and the text row's 11 are then too short to replace
		// it.
		ESamplerKind	OfScriptType(CStringView typeName)
		{
			// The longest common start that fits wins ("samplerTexture" is not
			// "samplerText" and a suffix).
			ESamplerKind	found = SamplerKind_Count;
			u32				length = 0;
			for (u32 k = 0; k < SamplerKind_Count; ++k)
			{
				const CStringView	start(kKinds[k].m_ScriptType);
				// The length test comes before the comparison, so the view of the first characters
				// never reaches past the end of typeName.
				if (start.Length() <= length || typeName.Length() < start.Length() || CStringView(typeName.Data(), start.Length()) != start)
					continue;
				if (IsFormSuffix(CStringView(typeName.Data() + start.Length(), typeName.Length() - start.Length())))
				{
					found = ESamplerKind(k);
					length = start.Length();
				}
			}
			return found;
		}

		// The unsigned cast also turns away negative values, so the table is never read out of
		// range.
		u32		DeclaredType(ESamplerKind kind) { return u32(kind) < SamplerKind_Count ? kKinds[kind].m_DeclaredType : u32(SSampler::SamplerType_None); }

		ESamplerKind	DefaultKind(u32 declaredType)
		{
			// The first kind serving the type: the curve for curves.
			for (u32 k = 0; k < SamplerKind_Count; ++k)
			{
				// SamplerType_None is refused outright, so an undeclared type gets no kind.
				if (declaredType != SSampler::SamplerType_None && kKinds[k].m_DeclaredType == declaredType)
					return ESamplerKind(k);
			}
			return SamplerKind_Count;
		}

		// Gives a word instead of null for an invalid kind, so callers can put the result into
		// text without a test.
		const char	*Name(ESamplerKind kind) { return u32(kind) < SamplerKind_Count ? kKinds[kind].m_Name : "no"; }
	}
}
