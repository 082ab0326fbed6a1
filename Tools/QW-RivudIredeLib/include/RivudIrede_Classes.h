// The baker library's object classes, registered with the object model at
// start-up and withdrawn at shutdown (the editor's runtime start-up calls
// RegisterBakerClasses last, after the plug-ins, and UnregisterBakerClasses
// after the main context's files are unloaded, before the plug-ins go).
//
// Registration order, bases before the classes derived from them (each class
// joins at its place once it exists): COvenBakeConfig_Base, _HBO, _Font,
// _Mesh, _TextureLookup, _Texture, _TextureAtlas, _VectorField,
// _ParticleCompiler, _Particle, _StraightCopy, _Audio, then the generators:
// CAssetGeneratorTexture, its _Atlas, _Constant, _Font, _Graph and _BAT
// kinds, CAssetGeneratorGeometry and its _Graph kind,
// CAssetGeneratorVectorField and its _Constant and _Graph kinds. Withdrawal
// runs derived classes before their bases.
#pragma once

namespace Flarewisp
{
	// True whatever the single registrations answer: a class that failed
	// has no handler, and the object model refuses its objects.
	bool	RegisterBakerClasses();
	void	UnregisterBakerClasses();
}
