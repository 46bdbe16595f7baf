// The text over the video that says the media cannot be played.

const ERROR_TEXT = '无法播放该视频';

const message = document.getElementById('message');

export function showError() {
  message.textContent = ERROR_TEXT;
  message.hidden = false;
}

export function clearError() {
  message.hidden = true;
  message.textContent = '';
}
