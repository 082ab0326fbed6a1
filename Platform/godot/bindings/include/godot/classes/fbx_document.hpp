// FBXDocument: imports FBX scene files.
#pragma once

#include "godot/classes/gltf_document.hpp"

namespace godot
{
	class FBXDocument : public GLTFDocument
	{
		GDNATIVE_CLASS(FBXDocument, GLTFDocument)

	public:
		FBXDocument() = default;
	};
}
