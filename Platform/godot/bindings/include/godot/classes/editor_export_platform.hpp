// EditorExportPlatform: a platform the editor exports to.
#pragma once

#include "godot/classes/ref_counted.hpp"

namespace godot
{
	class EditorExportPlatform : public RefCounted
	{
		GDNATIVE_CLASS(EditorExportPlatform, RefCounted)

	public:
		EditorExportPlatform() = default;
	};
}
