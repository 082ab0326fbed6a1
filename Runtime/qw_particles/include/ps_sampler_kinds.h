// Which kind of sampler a thing is, told the same way wherever a program
// meets a sampler: the resource descriptor a layer or an attribute sampler
// links, the script type a function is called on ("samplerShape"), the type
// a layer declares (SParticleDeclaration::SSampler::ESamplerType) and the
// CPU sampler bound to a program (CParticleSamplerCPU::SamplerKind). A
// shape function called on an audio sampler would read the one as the
// other: the loader and the binder compare these kinds.
#pragma once

#include "ps_samplers_descriptor.h"

#include "kr_string.h"

namespace Flarewisp
{
	class CBaseObject;

	namespace SamplerKinds
	{
		// The kind a resource descriptor is sampled as; SamplerKind_Count for a
		// null object or an object of any other class.
		ESamplerKind	OfResource(const CBaseObject *object);
		// The kind whose functions a script type names: "samplerCurve1" to
		// "samplerCurve4", "samplerDoubleCurve1" to 4, "samplerShape",
		// "samplerTexture1" to 4, "samplerAtlas", "samplerVectorField",
		// "samplerAudio", "samplerText", "samplerEventStream", "samplerAnimPath",
		// "samplerGrid" and its "samplerGrid2DF3" forms. SamplerKind_Count for
		// any other name.
		ESamplerKind	OfScriptType(CStringView typeName);
		// The declared sampler type a kind serves (both curves serve the
		// curve type); 0 (none) for SamplerKind_Count.
		u32				DeclaredType(ESamplerKind kind);
		// The kind a declared type's sampler has when no resource defines it;
		// SamplerKind_Count for a type without one.
		ESamplerKind	DefaultKind(u32 declaredType);
		// "shape", "audio", ...; "no" for SamplerKind_Count.
		const char		*Name(ESamplerKind kind);
	}
}
