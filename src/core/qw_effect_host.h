// What the effect resource needs of the running plug-in: its particle scene
// (materials and the medium collection) and its project settings (the
// source pack's root). The plug-in hands both over once it has created them
// and takes them back before it frees them; until then, and afterwards, both
// are null, as when the runtime never started. Any thread may read them.
#pragma once

namespace Flarewisp
{
	class QWScene;
	class QWProjectSettings;

	namespace QWEffectHost
	{
		QWScene					*Scene();
		const QWProjectSettings	*ProjectSettings();

		// Set by the plug-in after it has created the scene and the settings;
		// Set(nullptr, nullptr) before it frees them.
		void	Set(QWScene *scene, const QWProjectSettings *settings);
	}
}
